import { corpusOutput, renderForProfile, sample } from './measure';

// The runner asks for one sample at a time, so that ours and its peers take turns; the profiling
// run drives the renders itself, with the profiler started from outside the page.
const target = window as unknown as { renderSample?: typeof sample; renderForProfile?: typeof renderForProfile; corpusOutput?: () => string };
target.renderSample = sample;
target.renderForProfile = renderForProfile;
target.corpusOutput = corpusOutput;
