import { run } from './measure';

const seconds = Number(new URLSearchParams(location.search).get('seconds') ?? '2');
const target = window as unknown as { renderBench?: unknown; renderBenchError?: string };
// Let the page settle before timing.
setTimeout(() => {
  try {
    target.renderBench = run(seconds);
  } catch (error) {
    target.renderBenchError = String(error);
  }
}, 100);
