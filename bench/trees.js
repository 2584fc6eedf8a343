#!/usr/bin/env node
'use strict';
// Two checkouts of the package, built, timed call by call through their
// public API, each in processes of its own, taken in turn:
//   node bench/trees.js OLD_ROOT NEW_ROOT [--runs 3]
// Loading two builds into one process is not a fair comparison: whichever
// loads second is slower in some small calls, by up to a fifth. So every
// run starts one process for each tree, and the figures are the medians over
// the runs of each process's median per-call time. Pin it (taskset) and quote
// the ratios, not the times.

const { spawnSync } = require('node:child_process');
const path = require('node:path');

const TEXTS = {
  ascii: 'The quick brown fox jumps over the lazy dog. ',
  latin: 'Größe, élan, façade, señor, smörgåsbord, déjà vu. ',
  japanese: '吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。',
  chinese: '中华人民共和国是工人阶级领导的人民民主专政的社会主义国家。',
  traditional: '中華民國憲法依據孫中山先生創立中華民國之遺教而制定。',
  korean: '대한민국은 민주공화국이다. 모든 권력은 국민으로부터 나온다. ',
  multi: 'Привет мир 你好世界 こんにちは héllo ελληνικά ',
};
const CASES = [['ascii', 'utf-8'], ['ascii', 'windows-1252'], ['latin', 'windows-1252'], ['japanese', 'shift_jis'],
  ['japanese', 'euc-jp'], ['japanese', 'iso-2022-jp'], ['chinese', 'gbk'], ['chinese', 'gb18030'],
  ['traditional', 'big5'], ['korean', 'euc-kr'], ['multi', 'utf-8'], ['multi', 'utf-16le']];
const SIZES = [64, 1024, 1 << 20];

function textOf(kind, size) {
  let s = TEXTS[kind];
  while (s.length < size) s += s;
  return s.slice(0, size);
}

// The child: every case of one tree, each a median of 9 timed rounds.
function child(root) {
  const m = require(path.resolve(root));
  const results = {};
  const time = (name, f, reps) => {
    f();
    const rounds = [];
    for (let r = 0; r < 9; r++) {
      const t0 = process.hrtime.bigint();
      for (let i = 0; i < reps; i++) f();
      rounds.push(Number(process.hrtime.bigint() - t0) / reps);
    }
    rounds.sort((a, b) => a - b);
    results[name] = rounds[4];
  };
  for (const size of SIZES) {
    const reps = size >= 1 << 20 ? 8 : size >= 1024 ? 2000 : 20000;
    for (const [kind, label] of CASES) {
      const text = textOf(kind, size);
      const bytes = label === 'utf-16le' ? Buffer.from(text, 'utf16le') : m.encode(text, label);
      time(`decode ${kind} ${label} ${size}`, () => m.decode(bytes, label), reps);
      // Text in a UTF-16 encoding is encoded as UTF-8, the same case as utf-8.
      if (label !== 'utf-16le') time(`encode ${kind} ${label} ${size}`, () => m.encode(text, label), reps);
    }
    const multi = Buffer.from(textOf('multi', size));
    const utf8 = new m.TextDecoder();
    time(`TextDecoder.decode multi ${size}`, () => utf8.decode(multi), reps);
    const sjisBytes = m.encode(textOf('japanese', size), 'shift_jis');
    const sjis = new m.TextDecoder('shift_jis');
    time(`TextDecoder.decode stream shift_jis ${size}`, () => sjis.decode(sjisBytes, { stream: true }), reps);
  }
  process.stdout.write(JSON.stringify(results));
}

function main(argv) {
  const roots = argv.filter((a) => !a.startsWith('--'));
  const runsAt = argv.indexOf('--runs');
  const runs = runsAt >= 0 ? Number(argv[runsAt + 1]) : 3;
  if (runsAt >= 0) roots.splice(roots.indexOf(argv[runsAt + 1]), 1);
  if (roots.length !== 2 || !(runs >= 1)) {
    console.error('usage: node bench/trees.js OLD_ROOT NEW_ROOT [--runs N]');
    process.exit(2);
  }
  const times = roots.map(() => ({}));
  for (let run = 0; run < runs; run++) {
    roots.forEach((root, i) => {
      const r = spawnSync(process.execPath, [__filename, '--child', root], { encoding: 'utf8', maxBuffer: 1 << 24 });
      if (r.status !== 0) throw new Error(`${root}: ${r.stderr}`);
      for (const [name, ns] of Object.entries(JSON.parse(r.stdout))) (times[i][name] ||= []).push(ns);
    });
  }
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  console.log(`| case | ${roots[0]} ns | ${roots[1]} ns | old over new |`);
  console.log('|---|---:|---:|---:|');
  const ratios = [];
  for (const name of Object.keys(times[0])) {
    const [a, b] = [median(times[0][name]), median(times[1][name] || [NaN])];
    ratios.push([name, a / b]);
    console.log(`| ${name} | ${a.toFixed(0)} | ${b.toFixed(0)} | ${(a / b).toFixed(3)} |`);
  }
  ratios.sort((x, y) => x[1] - y[1]);
  console.log(`\nmedian ratio ${ratios[ratios.length >> 1][1].toFixed(3)}; slowest: ${ratios.slice(0, 5).map(([n, r]) => `${n} ${r.toFixed(3)}`).join('; ')}`);
}

if (process.argv[2] === '--child') child(process.argv[3]);
else main(process.argv.slice(2));
