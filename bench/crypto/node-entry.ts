import { measureThroughput } from './throughput';

const seconds = Number(process.env.BENCH_SECONDS ?? '1.5');
const results = await measureThroughput(seconds);
process.stdout.write(JSON.stringify(results));
