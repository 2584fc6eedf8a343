#!/usr/bin/env node
'use strict';
// Soak: millions of calls whose results are external Buffers and strings
// (and heap strings), dropped at once, with resident memory sampled after a
// full collection. Not part of `npm test`.
//
//   node --expose-gc test/soak/soak.js [--calls N] [--every N] [--addon PATH]
//
// Prints one line per sample (calls so far, RSS, V8 heap, external and
// ArrayBuffer memory, all in MiB after gc()) and a summary comparing the
// second half of the run with the first: resident memory has settled when
// the later samples stay within a few MiB of the earlier ones. The runtime
// frees external Buffers and strings from immediates, so between two samples
// (a synchronous loop of --every calls) their memory piles up: the peak of
// the whole run grows with --every, the figures after collection do not.
const path = require('node:path');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const totalCalls = Number(option('--calls', 5e6));
const every = Number(option('--every', 250000));
const addonPath = path.resolve(option('--addon',
  process.env.WHATWG_TRANSCODE_ADDON || path.join(__dirname, '..', '..', 'build', 'Release', 'whatwg_transcode.node')));

if (typeof globalThis.gc !== 'function') {
  console.error('run with node --expose-gc');
  process.exit(2);
}
const m = require(addonPath);

const text = 'h\u00e9llo \u65e5\u672c\u8a9e \ud83d\ude00 '.repeat(40); // about 1 KiB of UTF-8
const utf8 = Buffer.from(text);
const longLatin1 = Buffer.alloc(96 * 1024, 0x61); // an external string before Node.js 26, a copy from then on
const longUtf16 = Buffer.from('\u65e5'.repeat(40 * 1024), 'utf16le'); // likewise, UTF-16
const sjis = m.encode('\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8'.repeat(20), 'shift_jis');

// One round: five calls, each result dropped at once.
let sink = 0;
function round(i) {
  sink += m.encode(text, 'utf-8').length; // external Buffer
  sink += m.encodeWithBuffer(utf8, 'utf-8', i % 2 ? 'gb18030' : 'utf-16le').length; // external Buffer
  sink += m.decode(i % 2 ? sjis : utf8, i % 2 ? 'shift_jis' : 'utf-8').length; // heap string
  if (i % 8 === 0) sink += m.decode(longLatin1, 'latin1').length; // external string
  else if (i % 8 === 4) sink += m.decode(longUtf16, 'utf-16le').length; // external string
  else {
    try { m.encode(text, 'latin1'); } catch (err) { sink += err.message.length; } // thrown error
  }
  sink += m.encodeWithBuffer(utf8, 'utf-8', 'utf8').length; // copied Buffer
}

const MiB = 1024 * 1024;
const mib = (n) => (n / MiB).toFixed(1);
async function sample(calls) {
  // External Buffers and strings are finalized from immediates after the
  // collection that found them unreachable.
  for (let i = 0; i < 2; i++) {
    globalThis.gc();
    await new Promise(setImmediate);
    await new Promise(setImmediate);
  }
  const u = process.memoryUsage();
  const s = { calls, rss: u.rss, heap: u.heapUsed, external: u.external, arrayBuffers: u.arrayBuffers };
  console.log(`${String(calls).padStart(10)} calls  rss ${mib(s.rss).padStart(7)} MiB  heap ${mib(s.heap).padStart(6)}` +
    `  external ${mib(s.external).padStart(6)}  arrayBuffers ${mib(s.arrayBuffers).padStart(6)}`);
  return s;
}

(async () => {
  const started = Date.now();
  const samples = [await sample(0)];
  const callsPerRound = 5;
  for (let calls = 0, i = 0; calls < totalCalls; i++) {
    round(i);
    calls += callsPerRound;
    if (calls % every < callsPerRound) samples.push(await sample(calls));
  }
  const half = samples.slice(Math.floor(samples.length / 2));
  const firstHalf = samples.slice(1, Math.floor(samples.length / 2) + 1);
  const max = (list) => Math.max(...list.map((s) => s.rss));
  const growth = max(half) - max(firstHalf.length ? firstHalf : half);
  console.log(`settled: peak RSS ${mib(max(firstHalf.length ? firstHalf : half))} MiB in the first half, ` +
    `${mib(max(half))} MiB in the second (${growth >= 0 ? '+' : ''}${mib(growth)} MiB); ` +
    `last RSS ${mib(samples.at(-1).rss)} MiB after ${samples.at(-1).calls} calls in ${((Date.now() - started) / 1000).toFixed(1)} s` +
    `; peak RSS of the whole run ${mib(process.resourceUsage().maxRSS * 1024)} MiB (checksum ${sink})`);
})();
