'use strict';
// `npm run bench -- --threads`: one decode in several worker threads at
// once, to see whether anything in the module serialises them. Each worker
// loads the module on its own (one Node-API environment a thread), decodes
// its own copy of the input in a loop for a fixed time once all have
// started together, and reports its calls; throughput is all the workers'
// calls over the wall time, and scaling its ratio to one worker's. Node's
// TextDecoder runs the same way as the control: what it loses with more
// threads is the machine's (shared caches, memory bandwidth, the cores the
// process is given), not the module's. Counts of 1 and N alternate, round
// by round.
//   node bench/run.js --threads [--count 1,6] [--case shift_jis] [--size 1m]
//        [--seconds 2] [--rounds 3] [--json PATH]

const fs = require('node:fs');
const path = require('node:path');
const { Worker, isMainThread, workerData, parentPort } = require('node:worker_threads');

const CASES = {
  shift_jis: { lang: 'japanese', label: 'shift_jis' },
  'utf-8': { lang: 'multi', label: 'utf-8' },
  gbk: { lang: 'chinese', label: 'gbk' },
};

async function workerMain() {
  const { label, bytes, contender, seconds, gate, index } = workerData;
  const { loadLibraries } = require('./lib/contenders');
  const libs = await loadLibraries(workerData.module);
  if (libs.oursError) throw new Error(libs.oursError);
  const input = Buffer.from(bytes);
  let fn;
  if (contender === 'whatwg-transcode') fn = (b) => libs.ours.decode(b, label);
  else {
    const td = new TextDecoder(label, { fatal: true });
    fn = (b) => td.decode(b);
  }
  let sink = 0;
  for (let i = 0; i < 20; i++) sink += fn(input).length; // warm-up
  // All start together: each marks itself ready, then waits for the go.
  const flags = new Int32Array(gate);
  Atomics.add(flags, 1, 1);
  Atomics.notify(flags, 1);
  Atomics.wait(flags, 0, 0);
  const t0 = process.hrtime.bigint();
  const end = t0 + BigInt(Math.round(seconds * 1e9));
  let calls = 0;
  while (process.hrtime.bigint() < end) {
    sink += fn(input).length;
    calls++;
  }
  const ns = Number(process.hrtime.bigint() - t0);
  parentPort.postMessage({ index, calls, ns, sink: sink > 0 });
}

// One round: `count` workers of one contender; returns calls a second of all
// of them together.
async function round(count, contender, o, bytes) {
  const gate = new SharedArrayBuffer(8);
  const flags = new Int32Array(gate);
  const workers = [];
  const done = [];
  for (let i = 0; i < count; i++) {
    const w = new Worker(__filename, {
      workerData: { label: o.label, bytes, contender, seconds: o.seconds, gate, index: i, module: o.module },
    });
    workers.push(w);
    done.push(
      new Promise((resolve, reject) => {
        w.once('message', resolve);
        w.once('error', reject);
        w.once('exit', (code) => code && reject(new Error(`worker exited with ${code}`)));
      }),
    );
  }
  while (Atomics.load(flags, 1) < count) await new Promise((r) => setTimeout(r, 5));
  const t0 = process.hrtime.bigint();
  Atomics.store(flags, 0, 1);
  Atomics.notify(flags, 0);
  const results = await Promise.all(done);
  const wallNs = Number(process.hrtime.bigint() - t0);
  await Promise.all(workers.map((w) => w.terminate()));
  const calls = results.reduce((a, r) => a + r.calls, 0);
  return { count, contender, calls, wallNs, perSecond: calls / (wallNs / 1e9), perWorker: results.map((r) => r.calls) };
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

async function main(argv) {
  const o = { counts: [1, 6], case: 'shift_jis', size: '1m', seconds: 2, rounds: 3, module: null, json: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--threads') continue;
    else if (a === '--count') o.counts = argv[++i].split(',').map(Number);
    else if (a === '--case') o.case = argv[++i];
    else if (a === '--seconds') o.seconds = Number(argv[++i]);
    else if (a === '--rounds') o.rounds = Number(argv[++i]);
    else if (a === '--module') o.module = argv[++i];
    else if (a === '--json') o.json = argv[++i];
    else throw new Error(`unknown option ${a} (with --threads: --count, --case, --seconds, --rounds, --module, --json)`);
  }
  const c = CASES[o.case];
  if (!c) throw new Error(`--case: one of ${Object.keys(CASES).join(', ')}`);
  o.label = c.label;
  const { init, getCorpus } = require('./lib/corpus');
  await init();
  const bytes = new Uint8Array(getCorpus(c.lang, c.label, '1m').bytes(c.label));
  const contenders = ['whatwg-transcode', 'TextDecoder'];
  const rounds = [];
  for (let r = 0; r < o.rounds; r++) {
    for (const contender of contenders) {
      for (const count of r % 2 ? [...o.counts].reverse() : o.counts) {
        const x = await round(count, contender, o, bytes);
        rounds.push(x);
        process.stderr.write(`round ${r + 1}: ${contender} × ${count}: ${x.perSecond.toFixed(0)} calls/s (${x.perWorker.join(', ')})\n`);
      }
    }
  }
  const lines = [`| ${o.case} ${bytes.length} B decode | ${o.counts.map((n) => `${n} thread${n > 1 ? 's' : ''}: calls/s`).join(' | ')} | ${o.counts.slice(1).map((n) => `scaling ${n}:${o.counts[0]}`).join(' | ')} |`];
  lines.push(`|---|${o.counts.map(() => '---:').join('|')}|${o.counts.slice(1).map(() => '---:').join('|')}|`);
  const summary = {};
  for (const contender of contenders) {
    const per = o.counts.map((n) => median(rounds.filter((x) => x.contender === contender && x.count === n).map((x) => x.perSecond)));
    summary[contender] = Object.fromEntries(o.counts.map((n, i) => [n, per[i]]));
    lines.push(`| ${contender} | ${per.map((p) => p.toFixed(0)).join(' | ')} | ${per.slice(1).map((p) => `${(p / per[0]).toFixed(2)}×`).join(' | ')} |`);
  }
  const report = { node: process.version, date: new Date().toISOString(), options: { ...o, module: undefined }, summary, rounds };
  const json = o.json || path.join(__dirname, 'results', 'threads.json');
  fs.mkdirSync(path.dirname(json), { recursive: true });
  fs.writeFileSync(json, `${JSON.stringify(report, null, 1)}\n`);
  process.stdout.write(`${lines.join('\n')}\n\nwritten to ${path.relative(process.cwd(), json)}\n`);
}

if (!isMainThread) {
  workerMain().catch((e) => {
    throw e;
  });
}

module.exports = { main };
