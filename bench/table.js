#!/usr/bin/env node
// Markdown tables from the JSON that `npm run bench` writes.
//
//   node bench/table.js [results.json]            this module and the fastest peer per case, 1 MiB
//   node bench/table.js --majors a.json b.json …  per case, this module's ratio to the fastest peer
//                                                 in each file (one column a Node version, 64 B and
//                                                 1 MiB), then the peers' and Node's own MB/s at 1 MiB
//                                                 in the UTF-8, UTF-16 and one Japanese case
//
// Ratios are speed over speed (time per call at 64 B, inverted), so higher
// is better everywhere.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const OPS = ['decode', 'encode', 'transcode'];
// The cases whose peers' speeds the --majors table lists: Node's own UTF-8
// and UTF-16 paths, and a legacy encoding where Node has no path of its own.
const PEER_CASES = ['ascii-utf8', 'multi-utf8', 'multi-utf16le', 'ja-sjis'];

function load(file) {
  const j = JSON.parse(fs.readFileSync(file, 'utf8'));
  return { file, node: j.machine.node, results: j.results };
}

function fmt(mbps) {
  return `${Math.round(mbps)} MB/s`;
}

function ratio(x) {
  return x === undefined || x === null || !Number.isFinite(x) ? '–' : `${x.toFixed(2)}×`;
}

const ours = (block) => block.rows.find((r) => r.role === 'ours' && r.status === 'ok');
const bestPeer = (block) => block.rows.find((r) => r.isBestPeer);

function sorted(results, size) {
  return results
    .filter((b) => b.size === size)
    .sort((a, b) => OPS.indexOf(a.op) - OPS.indexOf(b.op));
}

function readmeTable(run) {
  const lines = ['| operation | case | this module | fastest peer | ratio |', '|---|---|---:|---|---:|'];
  for (const b of sorted(run.results, '1m')) {
    const o = ours(b);
    const p = bestPeer(b);
    if (!o || !p) continue;
    lines.push(`| ${b.op} | ${b.title} | ${fmt(o.mbps)} | ${p.name} ${fmt(p.mbps)} | ${ratio(o.mbps / p.mbps)} |`);
  }
  return lines.join('\n');
}

function majorsTables(runs) {
  const versions = runs.map((r) => `Node ${r.node.replace(/^v/, '')}`);
  const keyOf = (b) => `${b.op}\u0000${b.case}`;
  const out = [];
  out.push(`| operation | case | ${versions.map((v) => `${v} 64 B`).join(' | ')} | ${versions.map((v) => `${v} 1 MiB`).join(' | ')} |`);
  out.push(`|---|---|${versions.map(() => '---:').join('|')}|${versions.map(() => '---:').join('|')}|`);
  const first = sorted(runs[0].results, '1m');
  for (const b of first) {
    const cells = [];
    for (const size of ['64b', '1m']) {
      for (const run of runs) {
        const block = run.results.find((x) => x.size === size && keyOf(x) === keyOf(b));
        const o = block && ours(block);
        const p = block && bestPeer(block);
        cells.push(o && p ? ratio(o.mbps / p.mbps) : '–');
      }
    }
    out.push(`| ${b.op} | ${b.title} | ${cells.join(' | ')} |`);
  }
  // The peers' own speed per version: where one moves, every ratio against
  // it moves too.
  out.push('');
  out.push(`| 1 MiB, MB/s | case | ${versions.join(' | ')} |`);
  out.push(`|---|---|${versions.map(() => '---:').join('|')}|`);
  for (const b of first.filter((x) => PEER_CASES.includes(x.case))) {
    const names = b.rows.filter((r) => r.role !== 'ours').map((r) => r.name);
    for (const name of names) {
      const cells = runs.map((run) => {
        const block = run.results.find((x) => x.size === '1m' && keyOf(x) === keyOf(b));
        const row = block && block.rows.find((r) => r.name === name);
        return row && row.status === 'ok' ? String(Math.round(row.mbps)) : row ? row.status : '–';
      });
      out.push(`| ${b.op} ${name} | ${b.title} | ${cells.join(' | ')} |`);
    }
  }
  return out.join('\n');
}

function main(argv) {
  if (argv[0] === '--majors') {
    const files = argv.slice(1);
    if (files.length === 0) throw new Error('usage: table.js --majors a.json b.json …');
    process.stdout.write(`${majorsTables(files.map(load))}\n`);
    return;
  }
  const file = argv[0] || path.join(__dirname, 'results', 'latest.json');
  process.stdout.write(`${readmeTable(load(file))}\n`);
}

main(process.argv.slice(2));
