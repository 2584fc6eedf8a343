#!/usr/bin/env node
'use strict';
// The WebAssembly build against the native module and @exodus/bytes: 1 MiB
// decode and encode of shift_jis, gbk, big5, euc-kr and windows-1252, in one
// process, interleaved round by round, each timing the median of its rounds.
// Prints the times and the ratios wasm/native and @exodus/bytes/wasm.
//
//   node bench/wasm.js [--rounds N] [--full-heap] [--json]
// Pin it for stable numbers: taskset -c 12 node bench/wasm.js
// --full-heap times it all with a million small objects alive, as in an
// application whose heap is not empty (each collection then costs more).
const path = require('node:path');

const root = path.join(__dirname, '..');
const native = require(path.join(root, 'build', 'Release', 'whatwg_transcode.node'));
const wasm = require(path.join(root, 'wasm', 'node.js')).load();

const args = process.argv.slice(2);
const rounds = args.includes('--rounds') ? Number(args[args.indexOf('--rounds') + 1]) : 15;
const json = args.includes('--json');
const fullHeap = args.includes('--full-heap');
const live = fullHeap ? Array.from({ length: 1e6 }, (_, i) => ({ a: i, b: String(i) })) : [];

const LABELS = ['shift_jis', 'gbk', 'big5', 'euc-kr', 'windows-1252'];

// The benchmark's own 1 MiB corpora (bench/lib/corpus.js): Japanese,
// Chinese, Korean and accented Latin text as files hold it.
const { init, getCorpus } = require('./lib/corpus');
const LANGUAGES = { shift_jis: 'japanese', gbk: 'chinese', big5: 'traditional', 'euc-kr': 'korean', 'windows-1252': 'latin' };

function median(xs) {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

async function main() {
  const exodus = await import('@exodus/bytes/multi-byte.js');
  const single = await import('@exodus/bytes/single-byte.js');
  const exodusDecoder = (label) =>
    label === 'windows-1252' ? single.windows1252toString : exodus.createMultibyteDecoder(label);
  const exodusEncoder = (label) =>
    label === 'windows-1252' ? single.windows1252fromString : exodus.createMultibyteEncoder(label);

  await init();
  const rows = [];
  for (const label of LABELS) {
    const corpus = getCorpus(LANGUAGES[label], label, '1m');
    const text = corpus.text;
    const bytes = corpus.bytes(label);
    const contenders = {
      decode: {
        native: () => native.decode(bytes, label),
        wasm: () => wasm.core.decode(bytes, label),
        '@exodus/bytes': ((d) => () => d(bytes))(exodusDecoder(label)),
      },
      encode: {
        native: () => native.encode(text, label),
        wasm: () => wasm.core.encode(text, label),
        '@exodus/bytes': ((e) => () => e(text))(exodusEncoder(label)),
      },
    };
    for (const [op, fns] of Object.entries(contenders)) {
      // Every contender must give the native result before it is timed.
      const expected = op === 'decode' ? text : Buffer.from(bytes).toString('hex');
      for (const [name, fn] of Object.entries(fns)) {
        const out = fn();
        const got = op === 'decode' ? out : Buffer.from(out).toString('hex');
        if (got !== expected) throw new Error(`${name} ${op} ${label}: a different result`);
      }
      const times = Object.fromEntries(Object.keys(fns).map((n) => [n, []]));
      for (let r = 0; r < rounds + 3; r++) {
        for (const [name, fn] of Object.entries(fns)) {
          const t0 = process.hrtime.bigint();
          fn();
          const t = Number(process.hrtime.bigint() - t0) / 1e6;
          if (r >= 3) times[name].push(t);
        }
      }
      const m = Object.fromEntries(Object.entries(times).map(([n, t]) => [n, median(t)]));
      rows.push({
        label,
        op,
        bytes: bytes.length,
        ms: m,
        wasmOverNative: m.wasm / m.native,
        exodusOverWasm: m['@exodus/bytes'] / m.wasm,
      });
    }
  }
  if (json) {
    console.log(JSON.stringify({ node: process.version, rounds, fullHeap, rows }, null, 2));
    return;
  }
  const heap = fullHeap ? `, ${live.length} objects alive` : '';
  console.log(`Node ${process.version}, 1 MiB, median of ${rounds} rounds (ms)${heap}`);
  console.log('encoding      op      native    wasm   @exodus   wasm/native  @exodus/wasm');
  for (const r of rows) {
    console.log(
      `${r.label.padEnd(13)} ${r.op.padEnd(6)} ${r.ms.native.toFixed(2).padStart(7)} ${r.ms.wasm.toFixed(2).padStart(7)} ` +
        `${r.ms['@exodus/bytes'].toFixed(2).padStart(8)}   ${r.wasmOverNative.toFixed(2).padStart(8)}x   ${r.exodusOverWasm.toFixed(2).padStart(8)}x`,
    );
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
