'use strict';
// A loop of one contender's small calls for a profiler to look at:
//   node --expose-gc bench/profile-encode.js [--heap full|empty] [--size 1k]
//        [--op encode|decode] [--contender ours|node|floor] [--seconds 5]
// in a heap built as --sweep and --floor build it. Run it under
// `perf record -g` (with node's --perf-basic-prof) or with --cpu-prof; it
// prints the calls made, the time a call and the major collections.

const { PerformanceObserver, constants } = require('node:perf_hooks');
const path = require('node:path');
const { fillHeap, inputsOf, parseSize } = require('./sweep');

async function main() {
  const o = { heap: 'full', size: '1k', op: 'encode', contender: 'ours', seconds: 5 };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in o)) throw new Error(`unknown option ${argv[i]}`);
    o[key] = argv[i + 1];
  }
  const { init, getCorpus } = require('./lib/corpus');
  const { loadLibraries } = require('./lib/contenders');
  await init();
  const libs = await loadLibraries(null);
  const corpus = getCorpus('multi', 'utf-8', '1m');
  const { bytes, text } = inputsOf(corpus, 'utf-8', parseSize(o.size));
  let fn;
  if (o.contender === 'floor') {
    const probe = require(path.join(__dirname, '..', 'build', 'floor', 'floor_probe.node'));
    probe.hold(text, bytes);
    fn = o.op === 'encode' ? (s) => probe.unitsThenBuffer(s, 'utf-8') : (b) => probe.stringFromBytes(b, 'utf-8');
  } else if (o.contender === 'node') {
    const te = new TextEncoder();
    const td = new TextDecoder('utf-8', { fatal: true });
    fn = o.op === 'encode' ? (s) => te.encode(s) : (b) => td.decode(b);
  } else {
    fn = o.op === 'encode' ? (s) => libs.ours.encode(s, 'utf-8') : (b) => libs.ours.decode(b, 'utf-8');
  }
  const input = o.op === 'encode' ? text : bytes;
  if (o.heap === 'full') fillHeap();
  let majors = 0;
  let gcMs = 0;
  const obs = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      gcMs += e.duration;
      if (e.detail && e.detail.kind === constants.NODE_PERFORMANCE_GC_MAJOR) majors++;
    }
  });
  obs.observe({ entryTypes: ['gc'] });
  let calls = 0;
  let sink = 0;
  const t0 = process.hrtime.bigint();
  const end = t0 + BigInt(Math.round(Number(o.seconds) * 1e9));
  while (process.hrtime.bigint() < end) {
    for (let i = 0; i < 1000; i++) sink += fn(input).length;
    calls += 1000;
    if (calls % 100000 === 0) await new Promise(setImmediate); // lets the observer hear of collections
  }
  const ns = Number(process.hrtime.bigint() - t0);
  await new Promise((r) => setTimeout(r, 20));
  obs.disconnect();
  process.stdout.write(
    `${o.contender} ${o.op} ${o.size} in a ${o.heap} heap: ${calls} calls, ${(ns / calls).toFixed(0)} ns a call, ` +
      `${majors} major collections, ${gcMs.toFixed(0)} ms in collections (${((gcMs * 1e6 * 100) / ns).toFixed(1)} %) [${sink > 0}]\n`,
  );
}

main().catch((e) => {
  process.stderr.write(`${e.stack || e}\n`);
  process.exit(1);
});
