// The Markdown extension builds its serialiser state privately. Code that writes notes block by
// block or replaces the state's delimiter handling needs that state: it is taken from the state the
// serialiser creates for a one-block document whose block hands the state over.

type Serializer = { nodes: unknown; serialize(content: unknown): string };

const CAPTURE = '\u0000captureState';

/** A fresh serialiser state, as the serialiser creates one for each document it writes. */
export function capturedSerializerState<State>(serializer: Serializer): State {
  const nodes = serializer.nodes;
  let captured: State | null = null;
  Object.defineProperty(serializer, 'nodes', {
    configurable: true,
    get: () => ({ ...(nodes as object), [CAPTURE]: (state: State) => (captured = state) }),
  });
  try {
    serializer.serialize({ forEach: (visit: (node: unknown, offset: number, index: number) => void) => visit({ type: { name: CAPTURE } }, 0, 0) });
  } finally {
    delete (serializer as { nodes?: unknown }).nodes;
  }
  // Assigned inside the callback, which the compiler's narrowing cannot see.
  const state = captured as State | null;
  if (state === null) throw new Error('the Markdown serialiser did not render');
  return state;
}
