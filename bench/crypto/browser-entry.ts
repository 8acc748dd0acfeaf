import { sampleChunkSealing, sampleThroughput } from './throughput';

// The page answers one sample at a time, so the runner can alternate it with its peer.
const target = window as unknown as { cryptoSample: typeof sampleThroughput; chunkSealingSample: typeof sampleChunkSealing };
target.cryptoSample = sampleThroughput;
target.chunkSealingSample = sampleChunkSealing;
