// Turns a recording's bytes into mono 32-bit samples at a given rate with the web view's own
// decoder; channels are averaged.

/** The mono samples of the recording; throws "audio-format" when the web view cannot decode it. */
export async function decodeMono(bytes: Uint8Array, sampleRate: number): Promise<Float32Array> {
  const Context = globalThis.OfflineAudioContext;
  if (typeof Context !== 'function') throw new Error('audio-format');
  let decoded: AudioBuffer;
  try {
    // The context's rate is the rate decodeAudioData resamples to.
    decoded = await new Context(1, 1, sampleRate).decodeAudioData(bytes.slice().buffer);
  } catch {
    throw new Error('audio-format');
  }
  const mono = new Float32Array(decoded.length);
  for (let channel = 0; channel < decoded.numberOfChannels; channel += 1) {
    const data = decoded.getChannelData(channel);
    for (let index = 0; index < mono.length; index += 1) mono[index] = mono[index]! + data[index]! / decoded.numberOfChannels;
  }
  return mono;
}
