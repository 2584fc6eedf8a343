#!/usr/bin/env node
'use strict';
// 1 MiB decodes of several cases one after another in one process, as an
// application decoding files of many sizes does: for each step, the time a
// call and the page faults a call (fresh memory touched), for this module
// or Node's TextDecoder.
//
//   node bench/sequence.js ascii-1252 latin-1252 latin-1252
//   node bench/sequence.js --peer textdecoder ascii-1252 latin-1252
//   node bench/sequence.js --calls 200 --module ../other latin-1252
//
// Options go before the cases. V8 flags go to node itself, for instance
// `node --max-large-page-pool-size=128 bench/sequence.js ...`.

const path = require('node:path');
const { findCase } = require('./lib/cases');
const { init, getCorpus } = require('./lib/corpus');

function parse(argv) {
  const o = { calls: 100, peer: null, module: path.join(__dirname, '..'), cases: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--calls') o.calls = Number(argv[++i]);
    else if (a === '--peer') o.peer = argv[++i];
    else if (a === '--module') o.module = path.resolve(argv[++i]);
    else if (a.startsWith('--')) throw new Error(`unknown option ${a}`);
    else o.cases.push(a);
  }
  if (o.cases.length === 0) throw new Error('usage: node bench/sequence.js [--calls N] [--peer textdecoder] [--module DIR] CASE...');
  if (o.peer !== null && o.peer !== 'textdecoder') throw new Error(`unknown peer ${o.peer} (textdecoder)`);
  return o;
}

async function main() {
  const o = parse(process.argv.slice(2));
  await init();
  const ours = o.peer === null ? require(o.module) : null;
  console.log(`${o.peer ?? 'this module'} · node ${process.version} · ${o.calls} calls a step`);
  console.log('case                 ms/call      MB/s  page faults/call');
  let keep = null;
  for (const id of o.cases) {
    const c = findCase('decode', id);
    const label = c.label;
    const input = getCorpus(c.lang, label, '1m').bytes(label);
    const decoder = o.peer === null ? null : new TextDecoder(label);
    const decode = decoder ? (b) => decoder.decode(b) : (b) => ours.decode(b, label);
    const before = process.resourceUsage().minorPageFault;
    const start = process.hrtime.bigint();
    for (let k = 0; k < o.calls; k++) keep = decode(input);
    const ns = Number(process.hrtime.bigint() - start) / o.calls;
    const faults = (process.resourceUsage().minorPageFault - before) / o.calls;
    console.log(`${id.padEnd(18)} ${(ns / 1e6).toFixed(3).padStart(9)} ${((input.length / ns) * 1e3).toFixed(0).padStart(9)} ${faults.toFixed(1).padStart(17)}`);
  }
  if (typeof keep !== 'string') throw new Error('no decode ran');
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
