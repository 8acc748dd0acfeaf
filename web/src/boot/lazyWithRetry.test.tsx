import { act, Component, Suspense, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CHUNK_FAILED_EVENT } from './chunkFailure';
import { lazyInline, lazyModal } from './lazyWithRetry';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const chunkError = () => new Error('Failed to fetch dynamically imported module: /assets/x.js');

async function mount(node: React.ReactNode) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<Suspense fallback={<i>loading</i>}>{node}</Suspense>));
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return { host, root };
}

describe('lazy components with retry', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });

  it('closes a modal whose chunk fails and announces it, then loads fresh on the next open', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const loader = vi
      .fn()
      .mockRejectedValueOnce(chunkError())
      .mockResolvedValue({ default: () => <p>sheet</p> });
    const Sheet = lazyModal<{ onClose: () => void }>(loader);
    const announced = vi.fn();
    window.addEventListener(CHUNK_FAILED_EVENT, announced);
    let setOpen!: (open: boolean) => void;
    function Host() {
      const [open, set] = useState(true);
      setOpen = set;
      return open ? <Sheet onClose={() => set(false)} /> : <span>closed</span>;
    }
    const { host } = await mount(<Host />);
    expect(host.textContent).toBe('closed');
    expect(announced).toHaveBeenCalledTimes(1);

    await act(async () => setOpen(true));
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(host.textContent).toBe('sheet');
    expect(loader).toHaveBeenCalledTimes(2);
    window.removeEventListener(CHUNK_FAILED_EVENT, announced);
  });

  it('renders nothing for a failed inline chunk and rethrows other errors', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const Inline = lazyInline(async () => {
      throw chunkError();
    });
    const { host } = await mount(
      <div>
        before<Inline />after
      </div>,
    );
    expect(host.textContent).toBe('beforeafter');

    const Broken = lazyInline(async () => {
      throw new Error('plain bug');
    });
    const caught: unknown[] = [];
    class Outer extends Component<{ children: React.ReactNode }, { failed: boolean }> {
      state = { failed: false };
      static getDerivedStateFromError() {
        return { failed: true };
      }
      componentDidCatch(error: unknown) {
        caught.push(error);
      }
      render() {
        return this.state.failed ? <b>outer caught</b> : this.props.children;
      }
    }
    const { host: host2 } = await mount(
      <Outer>
        <Broken />
      </Outer>,
    );
    expect(host2.textContent).toBe('outer caught');
    expect((caught[0] as Error).message).toBe('plain bug');
  });
});
