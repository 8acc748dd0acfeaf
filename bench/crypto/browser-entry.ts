import { sampleThroughput } from './throughput';

// The page answers one sample at a time, so the runner can alternate it with its peer.
(window as unknown as { cryptoSample: typeof sampleThroughput }).cryptoSample = sampleThroughput;
