// The figure convention and the summary built from it: which way a ratio points, medians, the
// alternation of rounds, goals at their edge, and lines the summary must refuse.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { alternate, figureOf, goalMet, median, parseFigureLine } from './figure.mjs';
import { collect, movement } from './summary.mjs';

describe('figures', () => {
    it('gives the ratio as our speed over the peer for times, sizes and rates', () => {
        const cases = [
            { unit: 'ms', ours: 50, peer: 100, ratio: 2 },
            { unit: 's', ours: 3, peer: 1, ratio: 0.3333 },
            { unit: 'MiB/s', ours: 50, peer: 100, ratio: 0.5 },
            { unit: 'requests/s', ours: 300, peer: 100, ratio: 3 },
            { unit: 'KB', ours: 200, peer: 250, ratio: 1.25 },
        ];
        for (const { unit, ours, peer, ratio } of cases) {
            assert.equal(figureOf({ figure: 'f', unit, ours, peer }).ratio, ratio, `${unit} ${ours}/${peer}`);
        }
    });

    it('takes medians, the middle pair averaged for an even count, and refuses broken samples', () => {
        assert.equal(median([5, 1, 3]), 3);
        assert.equal(median([4, 1, 3, 100]), 3.5);
        assert.throws(() => median([]), /no samples/);
        assert.throws(() => median([1, Number.NaN]), /not a sample/);
        assert.throws(() => figureOf({ figure: 'f', unit: 'ms', ours: 0, peer: 1 }), /ours median/);
    });

    it('alternates which side goes first and asks for at least five rounds', async () => {
        const order = [];
        const samples = await alternate(
            5,
            (round) => (order.push(`o${round}`), round),
            (round) => (order.push(`p${round}`), 10 + round),
        );
        assert.deepEqual(order, ['o0', 'p0', 'p1', 'o1', 'o2', 'p2', 'p3', 'o3', 'o4', 'p4']);
        assert.deepEqual(samples, { ours: [0, 1, 2, 3, 4], peer: [10, 11, 12, 13, 14] });
        await assert.rejects(alternate(4, () => 1, () => 1), /at least 5 rounds/);
    });

    it('misses a goal it misses by a hair instead of rounding into it', () => {
        const cases = [
            { fields: { unit: 'ms', ours: 100.004, peer: 100, goal: 1 }, met: false },
            { fields: { unit: 'ms', ours: 100, peer: 100, goal: 1 }, met: true },
            { fields: { unit: 'ms', ours: 12.5, peer: 40, goal: null, limit: 12 }, met: false },
            { fields: { unit: 'ms', ours: 12, peer: 40, goal: 1, limit: 12 }, met: true },
            { fields: { unit: 'ms', ours: 10, peer: 9, goal: 1, limit: 12 }, met: false },
            { fields: { unit: 'MiB/s', ours: 299.9, peer: 100, goal: 3 }, met: false },
            { fields: { unit: 'MiB/s', ours: 50, peer: 100, goal: null }, met: null },
        ];
        for (const { fields, met } of cases) {
            assert.equal(goalMet(figureOf({ figure: 'f', ...fields })), met, JSON.stringify(fields));
        }
    });
});

describe('summary', () => {
    const line = (fields) => `BENCH-FIGURE ${JSON.stringify(fields)}`;

    it('gathers figures with their load and reports failed, silent and malformed benches', () => {
        const text = [
            `figure\tdb\t3.5\t${line({ figure: 'cold', unit: 'ms', ours: 120, peer: 100, ratio: 0.83, goal: 0.83 })}`,
            `figure\tcrypto\t1\t${line({ figure: 'seal', unit: 'MiB/s', ours: 10, peer: 20, ratio: 0.5, goal: null })}`,
            'figure\tcrypto\t1\tBENCH-FIGURE {"figure":"x"',
            `figure\trender\t1\t${line({ figure: 'r', unit: 'ms', ours: 'fast', peer: 1, ratio: 1, goal: null })}`,
            'failed\tbridge\t2',
            'silent\tipc',
        ].join('\n');
        const { rows, problems } = collect(text);
        assert.deepEqual(
            rows.map((row) => [row.bench, row.figure, row.load, row.met]),
            [
                ['db', 'cold', 3.5, true],
                ['crypto', 'seal', 1, null],
            ],
        );
        assert.equal(problems.length, 4);
        assert.match(problems[0], /crypto: malformed figure/);
        assert.match(problems[1], /render: malformed figure/);
        assert.match(problems[2], /bridge failed \(exit status 2\)/);
        assert.match(problems[3], /ipc printed no figure/);
    });

    it('shows how a ratio moved since the same figure of the last run', () => {
        const previous = [{ bench: 'db', figure: 'cold', ratio: 0.8 }];
        assert.equal(Math.round(movement({ bench: 'db', figure: 'cold', ratio: 1 }, previous)), 25);
        assert.equal(movement({ bench: 'db', figure: 'warm', ratio: 0.9 }, previous), null);
    });

    it('reads only lines that carry the prefix', () => {
        assert.equal(parseFigureLine('figure: 3 ms'), null);
        assert.equal(parseFigureLine(line({ figure: 'a', unit: 'ms', ours: 1, peer: 2, ratio: 2 })).goal, null);
    });
});
