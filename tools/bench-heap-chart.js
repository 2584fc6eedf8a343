#!/usr/bin/env node
// Draws the size sweep of `npm run bench -- --sweep` as an SVG line chart,
// for the README: one panel per call (decode(), TextDecoder.decode and
// encode() of the multilingual UTF-8, decode() of the shift_jis), this
// module's speed over Node's TextDecoder / TextEncoder (its time over ours)
// at each size, the empty heap as a solid line and the full heap dashed.
//
//   node tools/bench-heap-chart.js [bench/results/sweep.json] [-o docs/bench-heap.svg]
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const OURS = 'whatwg-transcode';
const PANELS = [
  { case: 'multi-utf8', op: 'decode', ours: OURS, peer: 'TextDecoder', title: 'decode(), multilingual UTF-8' },
  { case: 'multi-utf8', op: 'decode', ours: `${OURS} TextDecoder`, peer: 'TextDecoder', title: 'TextDecoder.decode, multilingual UTF-8' },
  { case: 'multi-utf8', op: 'encode', ours: OURS, peer: 'TextEncoder', title: 'encode(), multilingual UTF-8' },
  { case: 'ja-sjis', op: 'decode', ours: OURS, peer: 'TextDecoder', title: 'decode(), shift_jis' },
];
const HEAPS = [
  { heap: 'empty', name: 'empty heap', color: '#d9480f', dash: '' },
  { heap: 'full', name: 'full heap (10⁶ live objects)', color: '#4263eb', dash: '6 3' },
];

const escape = (t) => String(t).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
const sizeName = (n) => (n >= 1 << 20 ? `${n / (1 << 20)}M` : n >= 1024 ? `${n / 1024}K` : `${n}`);

function parseArguments(argv) {
  const o = { input: path.join(root, 'bench', 'results', 'sweep.json'), output: path.join(root, 'docs', 'bench-heap.svg') };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if ((a === '-o' || a === '--output') && i + 1 < argv.length) o.output = path.resolve(argv[++i]);
    else if (!a.startsWith('-')) o.input = path.resolve(a);
    else throw new Error(`unknown argument ${a} (usage: bench-heap-chart.js [sweep.json] [-o file.svg])`);
  }
  return o;
}

// [{ size, ratio }] of one panel in one heap.
function series(report, panel, heap) {
  const r = report.results.find((x) => x.heap === heap && x.case === panel.case && x.op === panel.op);
  if (!r) return [];
  return r.sizes.flatMap((s) => {
    const me = s.contenders.find((c) => c.name === panel.ours);
    const peer = s.contenders.find((c) => c.name === panel.peer);
    return me?.medianNs && peer?.medianNs ? [{ size: s.size, ratio: peer.medianNs / me.medianNs }] : [];
  });
}

function chart(report) {
  const all = PANELS.map((p) => ({ p, lines: HEAPS.map((h) => ({ h, points: series(report, p, h.heap) })) }));
  const sizes = [...new Set(all.flatMap((a) => a.lines.flatMap((l) => l.points.map((pt) => pt.size))))].sort((a, b) => a - b);
  if (!sizes.length) throw new Error('the sweep holds no figures');
  const ratios = all.flatMap((a) => a.lines.flatMap((l) => l.points.map((pt) => pt.ratio)));
  const top = Math.max(2, Math.ceil(Math.max(...ratios) * 2) / 2);
  const w = 330;
  const h = 190;
  const left = 40;
  const panelTop = 60;
  const x = (size) => left + (w * Math.log(size / sizes[0])) / Math.log(sizes.at(-1) / sizes[0]);
  const y = (ratio) => panelTop + 20 + h - (h * ratio) / top;
  const parts = [];
  all.forEach(({ p, lines }, k) => {
    const g = [];
    g.push(`<text x="${left}" y="${panelTop + 8}" class="heading">${escape(p.title)}</text>`);
    for (let v = 0; v <= top + 1e-9; v += 0.5) {
      g.push(`<line x1="${left}" y1="${y(v).toFixed(1)}" x2="${left + w}" y2="${y(v).toFixed(1)}" class="${v === 1 ? 'one' : 'grid'}"/>`);
      g.push(`<text x="${left - 4}" y="${(y(v) + 3).toFixed(1)}" class="axis end">${v.toFixed(1)}×</text>`);
    }
    for (const s of sizes) g.push(`<text x="${x(s).toFixed(1)}" y="${(y(0) + 13).toFixed(1)}" class="axis">${sizeName(s)}</text>`);
    g.push(`<text x="${left + w / 2}" y="${(y(0) + 27).toFixed(1)}" class="axis">bytes (logarithmic); above 1×: faster than ${escape(p.peer)}</text>`);
    for (const { h: heap, points } of lines) {
      if (!points.length) continue;
      const d = points.map((pt, i) => `${i ? 'L' : 'M'}${x(pt.size).toFixed(1)},${y(pt.ratio).toFixed(1)}`).join(' ');
      g.push(`<path d="${d}" fill="none" stroke="${heap.color}" stroke-width="2"${heap.dash ? ` stroke-dasharray="${heap.dash}"` : ''}/>`);
      for (const pt of points) {
        g.push(`<circle cx="${x(pt.size).toFixed(1)}" cy="${y(pt.ratio).toFixed(1)}" r="2.5" fill="${heap.color}"><title>${escape(`${heap.name}, ${sizeName(pt.size)}: ${pt.ratio.toFixed(2)}×`)}</title></circle>`);
      }
    }
    const col = k % 2;
    const row = Math.floor(k / 2);
    parts.push(`<g transform="translate(${col * (w + 70)},${row * (h + 80)})">\n${g.join('\n')}\n</g>`);
  });
  const width = 2 * (w + 70) + 10;
  const height = 2 * (h + 80) + panelTop + 10;
  const legend = HEAPS.map((hp, i) =>
    `<line x1="${10 + i * 260}" y1="44" x2="${40 + i * 260}" y2="44" stroke="${hp.color}" stroke-width="2"${hp.dash ? ` stroke-dasharray="${hp.dash}"` : ''}/>` +
      `<text x="${46 + i * 260}" y="48" class="legend">${escape(hp.name)}</text>`).join('\n');
  const about = [report.node && `Node ${report.node.replace(/^v/, '')}`, report.date && report.date.slice(0, 10)].filter(Boolean).join(' · ');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="DejaVu Sans, Verdana, Arial, sans-serif">
<style>
  text { fill: #212529; font-size: 11px; }
  .title { font-size: 16px; font-weight: bold; }
  .heading { font-size: 12px; font-weight: bold; }
  .about { text-anchor: end; fill: #495057; }
  .axis { text-anchor: middle; font-size: 9.5px; fill: #868e96; }
  .axis.end { text-anchor: end; }
  .grid { stroke: #dee2e6; stroke-width: 1; }
  .one { stroke: #868e96; stroke-width: 1; }
</style>
<rect width="100%" height="100%" fill="#ffffff"/>
<text x="10" y="22" class="title">whatwg-transcode over Node's own, 16 B to 64 MiB, two heaps</text>
<text x="${width - 10}" y="48" class="about">${escape(about)}</text>
${legend}
${parts.join('\n')}
</svg>
`;
}

function main() {
  const o = parseArguments(process.argv.slice(2));
  const svg = chart(JSON.parse(fs.readFileSync(o.input, 'utf8')));
  fs.mkdirSync(path.dirname(o.output), { recursive: true });
  fs.writeFileSync(o.output, svg);
  process.stdout.write(`bench-heap-chart: ${path.relative(process.cwd(), o.output) || o.output}\n`);
}

try {
  main();
} catch (err) {
  process.stderr.write(`bench-heap-chart: ${err.message}\n`);
  process.exit(1);
}
