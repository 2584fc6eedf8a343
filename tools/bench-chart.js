#!/usr/bin/env node
// Draws the benchmark results as an SVG bar chart, for the README.
//
//   node tools/bench-chart.js [results.json] [-o docs/bench.svg] [--size 1m|64m|64b]
//
// Reads the JSON that `npm run bench` writes (bench/results/latest.json by
// default): `results` holds one block per operation, case and size, each with
// `op`, `case`, `title`, `size` and `rows`, one per contender, with `name`,
// `role` ("ours", "peer" or "ceiling"), `status` ("ok", "wrong", "error") and
// `mbps`. The chart has one panel per operation, one group of bars per case
// and one bar per contender: throughput in MB/s on a logarithmic axis, this
// module's bar labelled with its ratio to the fastest correct peer. Ceilings
// (Node's own copies and conversions) are left out: they are no peers. A peer
// whose result was wrong, or that failed, shows its status instead of a bar.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const SIZE_NAMES = { '64b': '64 B', '1m': '1 MiB', '64m': '64 MiB' };
const OPS = [
  ['decode', 'decode(bytes, label) → string'],
  ['encode', 'encode(text, label) → bytes'],
  ['transcode', 'encodeWithBuffer(bytes, from, to) → bytes'],
];
const OURS_COLOR = '#d9480f';
const PEER_COLORS = ['#4263eb', '#2f9e44', '#9c36b5', '#1098ad', '#868e96'];

function parseArguments(argv) {
  const o = { input: path.join(root, 'bench', 'results', 'latest.json'), output: path.join(root, 'docs', 'bench.svg'), size: '1m' };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if ((a === '-o' || a === '--output') && i + 1 < argv.length) o.output = path.resolve(argv[++i]);
    else if (a === '--size' && i + 1 < argv.length) o.size = argv[++i];
    else if (!a.startsWith('-')) o.input = path.resolve(a);
    else throw new Error(`unknown argument ${a} (usage: bench-chart.js [results.json] [-o file.svg] [--size 1m|64m|64b])`);
  }
  if (!SIZE_NAMES[o.size]) throw new Error(`unknown size ${o.size} (${Object.keys(SIZE_NAMES).join(', ')})`);
  return o;
}

function escape(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

function number(x) {
  return x >= 100 ? Math.round(x).toLocaleString('en-US') : x.toPrecision(2);
}

function ratio(x) {
  return `${x >= 10 ? x.toFixed(0) : x.toFixed(1)}×`;
}

// "Japanese, shift_jis → utf-8" → ["shift_jis → utf-8", "Japanese"].
function splitTitle(title) {
  const i = title.lastIndexOf(', ');
  return i < 0 ? [title, ''] : [title.slice(i + 2), title.slice(0, i)];
}

function clip(text, max) {
  return text.length > max ? `${text.slice(0, max - 1)}…` : text;
}

function chart(report, size) {
  const blocks = report.results.filter((b) => b.size === size);
  if (!blocks.length) throw new Error(`the results hold no ${SIZE_NAMES[size]} figures`);

  // Contenders in order of first appearance, each with one colour.
  const colors = new Map();
  for (const b of blocks) {
    for (const r of b.rows) {
      if (r.role === 'ceiling' || colors.has(r.name)) continue;
      colors.set(r.name, r.role === 'ours' ? OURS_COLOR : PEER_COLORS[[...colors.values()].filter((c) => c !== OURS_COLOR).length % PEER_COLORS.length]);
    }
  }
  const speeds = blocks.flatMap((b) => b.rows.filter((r) => r.role !== 'ceiling' && r.status === 'ok' && r.mbps > 0).map((r) => r.mbps));
  if (!speeds.length) throw new Error('no contender has a figure');
  const lo = 10 ** Math.floor(Math.log10(Math.min(...speeds)));
  const hi = 10 ** Math.ceil(Math.log10(Math.max(...speeds)));

  const bar = 8;
  const gap = 2;
  const groupGap = 10;
  const labelWidth = 200;
  const plotWidth = 300;
  const valueWidth = 70;
  const panelWidth = labelWidth + plotWidth + valueWidth;
  const x = (v) => labelWidth + (plotWidth * Math.log10(v / lo)) / Math.log10(hi / lo);

  function panel(op, heading, blocksOfOp, top) {
    const out = [];
    let y = top + 22;
    out.push(`<text x="0" y="${top + 12}" class="heading">${escape(heading)}</text>`);
    const plotTop = y;
    const groups = [];
    for (const b of blocksOfOp) {
      const rows = b.rows.filter((r) => r.role !== 'ceiling');
      const height = rows.length * (bar + gap) - gap;
      const [main, sub] = splitTitle(b.title);
      const mid = y + height / 2;
      groups.push(`<text x="${labelWidth - 8}" y="${mid - (sub ? 2 : -4)}" class="case">${escape(clip(main, 34))}</text>`);
      if (sub) groups.push(`<text x="${labelWidth - 8}" y="${mid + 9}" class="sub">${escape(clip(sub, 36))}</text>`);
      rows.forEach((r, i) => {
        const by = y + i * (bar + gap);
        if (r.status === 'ok' && r.mbps > 0) {
          const w = Math.max(1, x(r.mbps) - labelWidth);
          const ours = r.role === 'ours';
          const label = ours && Number.isFinite(r.ratio) ? `${number(r.mbps)} · ${ratio(r.ratio)}` : number(r.mbps);
          groups.push(
            `<rect x="${labelWidth}" y="${by}" width="${w.toFixed(1)}" height="${bar}" fill="${colors.get(r.name)}">` +
              `<title>${escape(`${r.name}: ${number(r.mbps)} MB/s`)}</title></rect>`,
            `<text x="${(labelWidth + w + 4).toFixed(1)}" y="${by + bar - 1}" class="${ours ? 'value ours' : 'value'}">${escape(label)}</text>`,
          );
        } else {
          groups.push(
            `<text x="${labelWidth + 4}" y="${by + bar - 1}" class="value" fill="${colors.get(r.name)}">${escape(`${r.name}: ${r.status}`)}</text>`,
          );
        }
      });
      y += height + groupGap;
    }
    const plotBottom = y - groupGap + 4;
    const grid = [];
    for (let v = lo; v <= hi * 1.0001; v *= 10) {
      const gx = x(v).toFixed(1);
      grid.push(`<line x1="${gx}" y1="${plotTop - 4}" x2="${gx}" y2="${plotBottom}" class="grid"/>`);
      grid.push(`<text x="${gx}" y="${plotBottom + 12}" class="axis">${escape(v >= 1 ? Math.round(v).toLocaleString('en-US') : String(v))}</text>`);
    }
    grid.push(`<text x="${labelWidth + plotWidth / 2}" y="${plotBottom + 26}" class="axis">MB/s (logarithmic)</text>`);
    out.push(...grid, ...groups);
    return { svg: out.join('\n'), bottom: plotBottom + 32 };
  }

  // decode on the left; encode, then encodeWithBuffer, on the right.
  const columns = [[OPS[0]], [OPS[1], OPS[2]]];
  const titleHeight = 56;
  const parts = [];
  let height = 0;
  columns.forEach((ops, column) => {
    let top = titleHeight;
    for (const [op, heading] of ops) {
      const own = blocks.filter((b) => b.op === op);
      if (!own.length) continue;
      const p = panel(op, heading, own, top);
      parts.push(`<g transform="translate(${column * (panelWidth + 30) + 10},0)">\n${p.svg}\n</g>`);
      top = p.bottom + 10;
    }
    height = Math.max(height, top);
  });
  const width = 2 * panelWidth + 50;

  const legend = [];
  let lx = 10;
  for (const [name, color] of colors) {
    legend.push(`<rect x="${lx}" y="${height + 2}" width="10" height="10" fill="${color}"/>`);
    legend.push(`<text x="${lx + 14}" y="${height + 11}" class="legend">${escape(name)}</text>`);
    lx += 24 + name.length * 6.5;
  }
  const m = report.machine || {};
  const about = [m.cpu && `${m.cpu} × ${m.cores}`, m.node && `Node ${m.node}`, report.date && report.date.slice(0, 10)].filter(Boolean).join(' · ');

  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height + 24}" viewBox="0 0 ${width} ${height + 24}" font-family="DejaVu Sans, Verdana, Arial, sans-serif">
<style>
  text { fill: #212529; font-size: 11px; }
  .title { font-size: 16px; font-weight: bold; }
  .about { font-size: 11px; fill: #495057; }
  .heading { font-size: 13px; font-weight: bold; font-family: DejaVu Sans Mono, Menlo, Consolas, monospace; }
  .case { text-anchor: end; font-weight: bold; }
  .sub { text-anchor: end; fill: #868e96; font-size: 9.5px; }
  .value { font-size: 9.5px; fill: #495057; }
  .value.ours { fill: ${OURS_COLOR}; font-weight: bold; }
  .axis { text-anchor: middle; font-size: 9.5px; fill: #868e96; }
  .grid { stroke: #dee2e6; stroke-width: 1; }
</style>
<rect width="100%" height="100%" fill="#ffffff"/>
<text x="10" y="22" class="title">whatwg-transcode against its peers, ${escape(SIZE_NAMES[size])} inputs (higher is faster)</text>
<text x="10" y="40" class="about">${escape(`${about}${about ? ' · ' : ''}bold: this module's MB/s · its speed over the fastest correct peer`)}</text>
${parts.join('\n')}
${legend.join('\n')}
</svg>
`;
}

function main() {
  const o = parseArguments(process.argv.slice(2));
  const report = JSON.parse(fs.readFileSync(o.input, 'utf8'));
  const svg = chart(report, o.size);
  fs.mkdirSync(path.dirname(o.output), { recursive: true });
  fs.writeFileSync(o.output, svg);
  process.stdout.write(`bench-chart: ${path.relative(process.cwd(), o.output) || o.output}\n`);
}

try {
  main();
} catch (err) {
  process.stderr.write(`bench-chart: ${err.message}\n`);
  process.exit(1);
}
