import { measureThroughput } from './throughput';

const seconds = Number(new URLSearchParams(location.search).get('seconds') ?? '1.5');
const target = window as unknown as { cryptoBench?: unknown; cryptoBenchError?: string };
measureThroughput(seconds).then(
  (results) => {
    target.cryptoBench = results;
  },
  (error: unknown) => {
    target.cryptoBenchError = String(error);
  },
);
