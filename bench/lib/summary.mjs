// The summary table of scripts/bench-all: every figure the benches printed, with its goal, whether
// it is met and the machine's load average when it was printed, then how each ratio moved since the
// last run. Usage: node summary.mjs COLLECTED SUMMARY_JSON BENCH.sh..., where COLLECTED holds one line per
// event, tab-separated: `figure BENCH LOAD LINE` or `failed BENCH STATUS` or `silent BENCH`.
import console from 'node:console';
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { basename } from 'node:path';
import process from 'node:process';
import { goalMet, lessIsBetter, parseFigureLine } from './figure.mjs';

// Reads the collected events; answers the rows of the table and the problems (a bench that failed,
// printed no figure, or printed a malformed one).
export function collect(text) {
    const rows = [];
    const problems = [];
    for (const line of text.split('\n')) {
        if (line === '') continue;
        const [kind, bench, ...rest] = line.split('\t');
        if (kind === 'failed') problems.push(`bench ${bench} failed (exit status ${rest[0]})`);
        else if (kind === 'silent') problems.push(`bench ${bench} printed no figure`);
        else if (kind === 'figure') {
            const [load, ...printed] = rest;
            try {
                const figure = parseFigureLine(printed.join('\t'));
                rows.push({ bench, load: Number(load), ...figure, met: goalMet(figure) });
            } catch (error) {
                problems.push(`bench ${bench}: ${error.message}`);
            }
        }
    }
    return { rows, problems };
}

function goalText(row) {
    const parts = [];
    if (row.goal !== null) parts.push(`>=${row.goal}`);
    if (row.limit !== undefined && row.limit !== null) parts.push(`${lessIsBetter(row.unit) ? '<=' : '>='}${row.limit} ${row.unit}`);
    return parts.length ? parts.join(', ') : '-';
}

function number(value) {
    if (Math.abs(value) >= 100) return value.toFixed(0);
    if (Math.abs(value) >= 10) return value.toFixed(1);
    return value.toFixed(2);
}

// How a ratio moved since the previous run of the same figure, as a signed percentage.
export function movement(row, previous) {
    const before = previous.find((old) => old.bench === row.bench && old.figure === row.figure);
    if (!before || !(before.ratio > 0)) return null;
    return ((row.ratio - before.ratio) / before.ratio) * 100;
}

export function table(rows, previous = []) {
    const header = ['bench', 'figure', 'unit', 'ours', 'peer', 'ratio', 'goal', 'met', 'load', 'since last'];
    const lines = rows.map((row) => {
        const moved = movement(row, previous);
        return [
            row.bench,
            row.figure,
            row.unit,
            number(row.ours),
            number(row.peer),
            `${row.ratio.toFixed(2)}x`,
            goalText(row),
            row.met === null ? '-' : row.met ? 'yes' : 'NO',
            Number.isFinite(row.load) ? row.load.toFixed(2) : '?',
            moved === null ? '-' : `${moved >= 0 ? '+' : ''}${moved.toFixed(0)}%`,
        ];
    });
    const widths = header.map((title, column) => Math.max(title.length, ...lines.map((line) => line[column].length)));
    const format = (cells) => cells.map((cell, column) => cell.padEnd(widths[column])).join('  ').trimEnd();
    return [format(header), format(widths.map((width) => '-'.repeat(width))), ...lines.map(format)].join('\n');
}

function main([collectedPath, summaryPath, ...benchPaths]) {
    const { rows, problems } = collect(readFileSync(collectedPath, 'utf8'));
    let previous = [];
    if (summaryPath && existsSync(summaryPath)) {
        try {
            previous = JSON.parse(readFileSync(summaryPath, 'utf8')).rows ?? [];
        } catch {
            // A summary left half-written by an interrupted run is only a missing comparison.
            previous = [];
        }
    }
    console.log('=== summary');
    console.log(table(rows, previous));
    const missed = rows.filter((row) => row.met === false);
    for (const row of missed) console.log(`goal missed: ${row.bench} ${row.figure}`);
    for (const problem of problems) console.log(problem);
    if (summaryPath && rows.length > 0) {
        // The figures of benches not run this time are kept for the next comparison.
        const ran = new Set(benchPaths.map((path) => basename(path, '.sh')));
        const kept = previous.filter((row) => !ran.has(row.bench));
        const temporary = `${summaryPath}.tmp`;
        writeFileSync(temporary, `${JSON.stringify({ rows: [...kept, ...rows] }, null, 1)}\n`);
        renameSync(temporary, summaryPath);
    }
    return missed.length > 0 || problems.length > 0 ? 1 : 0;
}

if (import.meta.url === `file://${process.argv[1]}`) process.exitCode = main(process.argv.slice(2));
