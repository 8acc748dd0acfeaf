import { sampleThroughput, type Measurement } from './throughput';

// One sample per process: node-entry.mjs SUBJECT SIZE OPERATION SECONDS prints MB/s.
const [subject, size, operation, seconds] = process.argv.slice(2);
const rate = await sampleThroughput(subject as Measurement['subject'], Number(size), operation as Measurement['operation'], Number(seconds));
process.stdout.write(`${rate}\n`);
