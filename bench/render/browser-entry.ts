import type { RawHtmlForm } from './corpus';
import { corpusOutput, renderForProfile, run } from './measure';

const seconds = Number(new URLSearchParams(location.search).get('seconds') ?? '2');
const target = window as unknown as { renderBench?: unknown; renderBenchError?: string; renderForProfile?: (seconds: number, form?: RawHtmlForm) => number; corpusOutput?: () => string };
// The profiling run drives the renders itself, with the profiler started from outside the page.
target.renderForProfile = renderForProfile;
target.corpusOutput = corpusOutput;
// Let the page settle before timing.
if (!new URLSearchParams(location.search).has('profile')) setTimeout(() => {
  try {
    target.renderBench = run(seconds);
  } catch (error) {
    target.renderBenchError = String(error);
  }
}, 100);
