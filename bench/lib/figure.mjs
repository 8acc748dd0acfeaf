// The one way every bench reports a figure: ours and its peer measured in alternating rounds, the
// median of each, and their ratio as our speed over the peer's (above 1 is faster), printed as one
// `BENCH-FIGURE {json}` line that scripts/bench-all gathers into its summary.
import console from 'node:console';
import process from 'node:process';

export const FIGURE_PREFIX = 'BENCH-FIGURE ';
export const LEAST_ROUNDS = 5;

// Units where less is better, times and sizes: the ratio is peer / ours. Every other unit is a rate
// (MiB/s, requests/s), where the ratio is ours / peer.
const LESS_IS_BETTER = new Set(['ns', 'us', 'µs', 'ms', 's', 'B', 'KB', 'KiB', 'MB', 'MiB']);

export function lessIsBetter(unit) {
    return LESS_IS_BETTER.has(unit);
}

// The median of a list of numbers (the mean of the middle two for an even count); throws on an
// empty list or one holding something that is not a finite number, which is a broken bench.
export function median(values) {
    if (values.length === 0) throw new Error('median of no samples');
    for (const value of values) {
        if (typeof value !== 'number' || !Number.isFinite(value)) throw new Error(`not a sample: ${value}`);
    }
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Runs `ours` and `peer` in turns, `rounds` times each (at least LEAST_ROUNDS), the one that goes
// first swapping every round so that a busy moment of a shared machine, a warming cache or a
// growing heap does not fall on one side only. Each function answers one sample (a number; it may
// be async); answers the samples of each side in the order taken.
export async function alternate(rounds, ours, peer) {
    if (!Number.isInteger(rounds) || rounds < LEAST_ROUNDS) {
        throw new Error(`a figure takes at least ${LEAST_ROUNDS} rounds of each side, not ${rounds}`);
    }
    const samples = { ours: [], peer: [] };
    for (let round = 0; round < rounds; round += 1) {
        if (round % 2 === 0) {
            samples.ours.push(await ours(round));
            samples.peer.push(await peer(round));
        } else {
            samples.peer.push(await peer(round));
            samples.ours.push(await ours(round));
        }
    }
    return samples;
}

// Rounded down, so that a printed ratio at or above its goal means the measured one is too.
function floorTo(value, places) {
    const scale = 10 ** places;
    return Math.floor(value * scale) / scale;
}

function roundTo(value, places) {
    const scale = 10 ** places;
    return Math.round(value * scale) / scale;
}

// The figure of two medians. `goal` is the least ratio that meets it (null: none); `limit`, when
// given, is a bound on our own median in the unit (at most that for a time or size, at least that
// for a rate), for goals stated in the unit itself (a 300 ms first open). Answers the object printed.
export function figureOf({ figure, unit, ours, peer, goal = null, limit }) {
    if (typeof figure !== 'string' || figure === '') throw new Error('a figure needs a name');
    if (typeof unit !== 'string' || unit === '') throw new Error(`figure ${figure} needs a unit`);
    for (const [side, value] of [['ours', ours], ['peer', peer]]) {
        if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) {
            throw new Error(`figure ${figure}: ${side} median is ${value}`);
        }
    }
    const ratio = lessIsBetter(unit) ? peer / ours : ours / peer;
    const result = { figure, unit, ours: roundTo(ours, 3), peer: roundTo(peer, 3), ratio: floorTo(ratio, 4), goal };
    if (limit !== undefined && limit !== null) result.limit = limit;
    return result;
}

export function figureLine(fields) {
    return FIGURE_PREFIX + JSON.stringify(figureOf(fields));
}

// Prints the figure of two sample lists (their medians) and answers it.
export function reportFigure({ figure, unit, ours, peer, goal = null, limit }) {
    const fields = { figure, unit, ours: median(ours), peer: median(peer), goal, limit };
    const line = figureLine(fields);
    console.log(line);
    return JSON.parse(line.slice(FIGURE_PREFIX.length));
}

// Whether a printed figure meets its goals: null when it has none.
export function goalMet(result) {
    const hasGoal = typeof result.goal === 'number';
    const hasLimit = typeof result.limit === 'number';
    if (!hasGoal && !hasLimit) return null;
    if (hasGoal && !(result.ratio >= result.goal)) return false;
    if (hasLimit) {
        return lessIsBetter(result.unit) ? result.ours <= result.limit : result.ours >= result.limit;
    }
    return true;
}

// Reads one output line: the figure it carries, null for any other line; throws on a line that has
// the prefix but not a well-formed figure.
export function parseFigureLine(line) {
    if (!line.startsWith(FIGURE_PREFIX)) return null;
    let value;
    try {
        value = JSON.parse(line.slice(FIGURE_PREFIX.length));
    } catch {
        throw new Error(`malformed figure: ${line}`);
    }
    const number = (x) => typeof x === 'number' && Number.isFinite(x);
    if (
        value === null ||
        typeof value !== 'object' ||
        typeof value.figure !== 'string' ||
        typeof value.unit !== 'string' ||
        !number(value.ours) ||
        !number(value.peer) ||
        !number(value.ratio) ||
        !(value.goal === null || value.goal === undefined || number(value.goal)) ||
        !(value.limit === undefined || value.limit === null || number(value.limit))
    ) {
        throw new Error(`malformed figure: ${line}`);
    }
    return { ...value, goal: value.goal ?? null };
}

// Milliseconds taken by one call of `work` (which may be async).
export async function timeMs(work) {
    const start = process.hrtime.bigint();
    await work();
    return Number(process.hrtime.bigint() - start) / 1e6;
}
