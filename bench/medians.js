#!/usr/bin/env node
'use strict';
// Medians of several runs of bench/run.js, for comparing one tree with
// another where single runs on a shared machine move by a fifth:
//   node bench/medians.js --out FILE run1.json run2.json run3.json
// For every case, size and contender: the median MB/s, ns a call and ratio
// over the fastest peer of its own run, and each run's figure. Prints a
// Markdown table of this module's rows; with --against OLD.json also this
// module's median MB/s over OLD's, case by case.

const fs = require('node:fs');
const path = require('node:path');

function median(xs) {
  const s = xs.filter((x) => typeof x === 'number' && Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return null;
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

function combine(runs) {
  const cells = new Map();
  for (const run of runs) {
    for (const b of run.results) {
      const key = `${b.op}/${b.case}/${b.size}`;
      if (!cells.has(key)) cells.set(key, { op: b.op, case: b.case, title: b.title, size: b.size, bytes: b.bytes, rows: new Map() });
      const cell = cells.get(key);
      for (const r of b.rows) {
        if (!cell.rows.has(r.name)) cell.rows.set(r.name, { name: r.name, role: r.role, mbps: [], nsPerCall: [], ratio: [], status: [] });
        const row = cell.rows.get(r.name);
        row.mbps.push(r.mbps ?? null);
        row.nsPerCall.push(r.nsPerCall ?? null);
        row.ratio.push(r.ratio ?? null);
        row.status.push(r.status);
      }
    }
  }
  return [...cells.values()].map((c) => ({
    ...c,
    rows: [...c.rows.values()].map((r) => ({
      name: r.name,
      role: r.role,
      status: r.status.every((s) => s === 'ok') ? 'ok' : r.status.join(','),
      medianMbps: median(r.mbps),
      medianNsPerCall: median(r.nsPerCall),
      medianRatio: median(r.ratio),
      runs: { mbps: r.mbps, nsPerCall: r.nsPerCall, ratio: r.ratio },
    })),
  }));
}

function main() {
  const argv = process.argv.slice(2);
  let out = null;
  let against = null;
  const files = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') out = argv[++i];
    else if (argv[i] === '--against') against = argv[++i];
    else files.push(argv[i]);
  }
  if (!files.length) throw new Error('usage: node bench/medians.js [--out FILE] [--against OLD.json] run.json...');
  const runs = files.map((f) => JSON.parse(fs.readFileSync(f, 'utf8')));
  const cases = combine(runs);
  const report = {
    runs: files.map((f, i) => ({ file: path.basename(f), date: runs[i].date, addon: runs[i].module.addon, options: runs[i].options })),
    machine: runs[0].machine,
    peers: runs[0].peers,
    cases,
  };
  if (out) fs.writeFileSync(out, `${JSON.stringify(report, null, 1)}\n`);
  const old = against ? JSON.parse(fs.readFileSync(against, 'utf8')).cases : null;
  const head = ['operation', 'case', 'size', 'this module MB/s', 'ratio over the fastest peer', ...(old ? ['MB/s over the other tree'] : [])];
  const lines = [`| ${head.join(' | ')} |`, `|---|---|---|${head.slice(3).map(() => '---:').join('|')}|`];
  for (const c of cases) {
    const ours = c.rows.find((r) => r.role === 'ours');
    if (!ours) continue;
    const cells = [c.op, c.title, c.size, ours.medianMbps == null ? ours.status : ours.medianMbps.toFixed(0), ours.medianRatio == null ? '' : `${ours.medianRatio.toFixed(2)}×`];
    if (old) {
      const o = old.find((x) => x.op === c.op && x.case === c.case && x.size === c.size)?.rows.find((r) => r.role === 'ours');
      cells.push(o && o.medianMbps && ours.medianMbps ? `${(ours.medianMbps / o.medianMbps).toFixed(2)}×` : '');
    }
    lines.push(`| ${cells.join(' | ')} |`);
  }
  process.stdout.write(`${lines.join('\n')}\n`);
}

main();
