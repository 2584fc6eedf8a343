#!/usr/bin/env node
'use strict';
// `npm run bench`: this module against iconv-lite, @exodus/bytes and Node's
// TextDecoder/TextEncoder, with Node's native paths as ceilings. See
// bench/README.md for what is measured and how.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

// Full collections between samples keep one contender's garbage from being
// charged to the next. Without --expose-gc, the flag is switched on here.
if (typeof global.gc !== 'function') {
  v8.setFlagsFromString('--expose-gc');
  global.gc = vm.runInNewContext('gc');
}

const { OPS, SIZE_TAGS, SIZE_NAMES, casesFor, build, goalFor, describeGoal } = require('./lib/cases');
const { init, cacheDir } = require('./lib/corpus');
const { loadLibraries, snapshotAddon, fingerprintOf, OURS } = require('./lib/contenders');
const { checkContender, timeContenders } = require('./lib/measure');
const { printBlock, printSummary, goalText, memoryText } = require('./lib/report');

const MiB = 1 << 20;

const HELP = `usage: node bench/run.js [options]

  --quick            fewer rounds and shorter samples; at 64 MiB only this
                     module and the ceilings run
  --all-peers        at 64 MiB run every peer (default: this module, the
                     ceilings and the fastest peer of the 1 MiB run)
  --op LIST          decode, encode, transcode (comma-separated; default all)
  --size LIST        64b, 1m, 64m (default all)
  --case LIST        only cases whose id, title or labels contain one of the
                     words (e.g. --case shift_jis,gbk)
  --rounds N         timed rounds at 64 B and 1 MiB (default 15 and 5)
  --runs N           runs per contender at 64 MiB (default 3)
  --module PATH      the module to benchmark (default: this repository)
  --json PATH        where to write the results (default bench/results/latest.json)
  --list             list the cases and exit
  --sweep            instead: 16 B to 64 MiB in an empty and a full heap
                     (bench/sweep.js; with --quick, fewer sizes and rounds)
  --floor            instead: decode() and encode() beside a bare Node-API
                     probe that does the least any module must (bench/floor.js)
  --threads          instead: 1 MiB shift_jis decode in 1 and 6 worker threads
                     at once (bench/threads.js; --count 1,3 for other counts)
`;

function parseArgs(argv) {
  const o = { quick: false, ops: OPS, sizes: SIZE_TAGS, cases: null, rounds: null, runs: null, module: null, json: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const [key, inline] = a.includes('=') ? [a.slice(0, a.indexOf('=')), a.slice(a.indexOf('=') + 1)] : [a, null];
    const value = () => {
      if (inline !== null) return inline;
      if (i + 1 >= argv.length) throw new Error(`${key} needs a value`);
      return argv[++i];
    };
    const list = () => value().split(',').map((s) => s.trim().toLowerCase()).filter(Boolean);
    switch (key) {
      case '--quick': o.quick = true; break;
      case '--all-peers': o.allPeers = true; break;
      case '--op': o.ops = list(); break;
      case '--size': o.sizes = list().map((s) => s.replace(/mib$/, 'm').replace(/^64$/, '64b')); break;
      case '--case': o.cases = list(); break;
      case '--rounds': o.rounds = Number(value()); break;
      case '--runs': o.runs = Number(value()); break;
      case '--module': o.module = value(); break;
      case '--json': o.json = value(); break;
      case '--list': o.list = true; break;
      case '-h': case '--help': o.help = true; break;
      default: throw new Error(`unknown option ${a}`);
    }
  }
  for (const op of o.ops) if (!OPS.includes(op)) throw new Error(`unknown op ${op} (${OPS.join(', ')})`);
  for (const s of o.sizes) if (!SIZE_TAGS.includes(s)) throw new Error(`unknown size ${s} (${SIZE_TAGS.join(', ')})`);
  return o;
}

function matches(c, words) {
  if (!words) return true;
  const hay = [c.id, c.title, c.label, c.from, c.to].filter(Boolean).join(' ').toLowerCase();
  return words.some((w) => hay.includes(w));
}

// At 1 MiB every result is a large object, and the cost of collecting them
// depends on how far the heap has grown since the last full collection:
// samples of many calls (about 100 ms) measure the steady state and vary far
// less between runs than short ones.
function settings(o, size) {
  if (size === '64b') {
    return { rounds: o.rounds || (o.quick ? 5 : 15), sampleNs: (o.quick ? 2 : 4) * 1e6, warmupNs: (o.quick ? 60 : 100) * 1e6 };
  }
  return { rounds: o.rounds || (o.quick ? 3 : 5), sampleNs: (o.quick ? 40 : 60) * 1e6, warmupNs: (o.quick ? 80 : 120) * 1e6 };
}

// Ratio of each row to the fastest correct peer, and which one that is.
function rankRows(rows, speedOf) {
  const peers = rows.filter((r) => r.role === 'peer' && r.status === 'ok');
  let best = null;
  for (const p of peers) if (!best || speedOf(p) > speedOf(best)) best = p;
  for (const r of rows) r.ratio = best && r.status === 'ok' ? speedOf(r) / speedOf(best) : null;
  if (best) best.isBestPeer = true;
  return best;
}

function evaluateGoal(goal, rows, speedOf, timeOf) {
  if (!goal) return null;
  const ours = rows.find((r) => r.role === 'ours');
  const g = { ...goal, value: null, met: null, why: null };
  if (!ours || ours.status !== 'ok') {
    g.why = ours ? `${OURS} ${ours.status}` : `${OURS} absent`;
    return g;
  }
  const ref = goal.ref === 'peer' ? rows.find((r) => r.isBestPeer) : rows.find((r) => r.name === goal.ref && r.status === 'ok');
  if (!ref) {
    g.why = goal.ref === 'peer' ? 'no correct peer' : `${goal.ref} not measured`;
    return g;
  }
  g.refName = ref.name;
  if (goal.kind === 'time') {
    g.value = timeOf(ours) / timeOf(ref);
    g.met = g.value <= goal.max;
  } else {
    g.value = speedOf(ours) / speedOf(ref);
    g.met = g.value >= goal.min;
  }
  return g;
}

function runInProcess(op, c, size, o) {
  const b = build(op, c, size);
  const rows = b.contenders.map((ct) => ({ name: ct.name, role: ct.role, ...checkContender(ct, b.input, b.expected) }));
  const runnable = b.contenders.filter((ct, i) => rows[i].status === 'ok');
  const timed = timeContenders(runnable, b.input, settings(o, size));
  for (const t of timed) {
    const r = rows.find((x) => x.name === t.name);
    r.nsPerCall = t.medianNs;
    r.mbps = (b.bytes / t.medianNs) * 1e3;
    r.timing = t;
  }
  const speedOf = (r) => 1 / r.nsPerCall;
  rankRows(rows, speedOf);
  const goal = evaluateGoal(goalFor(op, c, size), rows, speedOf, (r) => r.nsPerCall);
  return { op, case: c.id, title: c.title, size, bytes: b.bytes, chars: b.chars, rows, goal };
}

// Runs per contender at 64 MiB: three for this module and the ceilings, two
// for the peers, whose figures there are context (and whose runs are slow).
function runsFor(role, o) {
  if (o.runs) return o.runs;
  if (o.quick) return 2;
  return role === 'peer' ? 2 : 3;
}

function runWorker(op, c, ct, o) {
  const name = ct.name;
  const args = JSON.stringify({ op, case: c.id, contender: name, runs: runsFor(ct.role, o), module: o.module });
  const r = spawnSync(process.execPath, ['--expose-gc', path.join(__dirname, 'worker.js'), args], {
    encoding: 'utf8',
    timeout: 300e3,
    maxBuffer: 16 * MiB,
  });
  const last = (r.stdout || '').trim().split('\n').pop();
  try {
    return JSON.parse(last);
  } catch {
    const why = r.error ? r.error.message : r.signal ? `killed by ${r.signal}` : (r.stderr || '').trim().split('\n').pop();
    return { status: 'error', detail: `worker: ${why || `exit ${r.status}`}` };
  }
}

function runLarge(op, c, o, oneMiB) {
  const b = build(op, c, '1m'); // for the list of contenders only
  const rows = [];
  let meta = null;
  const best = oneMiB && oneMiB.rows.find((r) => r.isBestPeer);
  for (const ct of b.contenders) {
    if (ct.role === 'peer' && !o.allPeers && (o.quick || (best && ct.name !== best.name))) continue;
    const w = runWorker(op, c, ct, o);
    if (w.bytes) meta = w;
    if (w.addon && w.addon !== (o.addonSha || w.addon)) w.detail = `${w.detail || ''} (a different build: ${w.addon})`.trim();
    rows.push({
      name: ct.name,
      role: ct.role,
      status: w.status,
      detail: w.detail || '',
      mbps: w.mbps,
      peakBytes: w.peakBytes,
      peakPrecise: w.peakPrecise,
      runsNs: w.runsNs,
    });
  }
  const speedOf = (r) => r.mbps;
  rankRows(rows, speedOf);
  // Each contender's throughput against its own 1 MiB figure: the ceilings'
  // show how much of a drop is the memory system's (fresh pages for 64 MiB).
  for (const r of rows) {
    const s = oneMiB && oneMiB.rows.find((x) => x.name === r.name && x.status === 'ok');
    r.growth = s && r.status === 'ok' ? r.mbps / s.mbps : null;
  }
  const goal = { ...goalFor(op, c, '64m'), value: null, met: null, why: null };
  const ours = rows.find((r) => r.role === 'ours');
  const small = oneMiB && oneMiB.rows.find((r) => r.role === 'ours' && r.status === 'ok');
  if (!ours || ours.status !== 'ok') goal.why = ours ? `${OURS} ${ours.status}` : `${OURS} absent`;
  else if (!small) goal.why = 'no 1 MiB figure in this run';
  else {
    goal.value = ours.mbps / small.mbps;
    goal.met = goal.value >= goal.min;
  }
  let memory = null;
  if (meta && ours && ours.status === 'ok' && ours.peakBytes !== undefined) {
    // The input is in memory before the baseline; the call may add its
    // output and one intermediate of the same order: the larger of either
    // side and the text as UTF-16.
    const intermediate = Math.max(meta.inMemory, meta.outMemory, 2 * meta.chars);
    const budgetBytes = meta.outMemory + intermediate + 8 * MiB;
    memory = { peakBytes: ours.peakBytes, budgetBytes, met: ours.peakBytes <= budgetBytes, precise: ours.peakPrecise };
  }
  return {
    op,
    case: c.id,
    title: c.title,
    size: '64m',
    bytes: meta ? meta.bytes : b.bytes * 64,
    chars: meta ? meta.chars : b.chars * 64,
    inMemory: meta && meta.inMemory,
    outMemory: meta && meta.outMemory,
    rows,
    goal,
    memory,
    note: o.allPeers ? undefined : o.quick ? 'peers skipped (--quick)' : best ? 'fastest 1 MiB peer only' : undefined,
  };
}

function machine() {
  const cpus = os.cpus();
  return {
    node: process.version,
    v8: process.versions.v8,
    icu: process.versions.icu,
    platform: `${os.platform()} ${os.release()} ${os.arch()}`,
    cpu: cpus.length ? cpus[0].model : 'unknown',
    cores: cpus.length,
    memoryGiB: Math.round(os.totalmem() / 2 ** 30),
  };
}

function versionOf(pkg) {
  try {
    return require(`${pkg}/package.json`).version;
  } catch {
    try {
      const p = path.join(__dirname, '..', 'node_modules', pkg, 'package.json');
      return JSON.parse(fs.readFileSync(p, 'utf8')).version;
    } catch {
      return null;
    }
  }
}

async function main() {
  let o;
  try {
    o = parseArgs(process.argv.slice(2));
  } catch (e) {
    process.stderr.write(`${e.message}\n\n${HELP}`);
    process.exit(2);
  }
  if (o.help) {
    process.stdout.write(HELP);
    return;
  }
  if (o.list) {
    for (const op of OPS) for (const c of casesFor(op)) process.stdout.write(`${op.padEnd(10)} ${c.id.padEnd(18)} ${c.title}\n`);
    return;
  }
  const started = Date.now();
  await init();
  const built = fingerprintOf(o.module); // the addon as built, before the snapshot
  const removeSnapshot = snapshotAddon(o.module, cacheDir());
  process.on('exit', removeSnapshot);
  const libs = await loadLibraries(o.module);
  o.addonSha = libs.addon && libs.addon.sha256;
  const out = process.stdout;
  const info = machine();
  out.write(`whatwg-transcode benchmark · node ${info.node} · ${info.cpu} × ${info.cores}\n`);
  out.write(
    `module: ${libs.oursPath}` +
      (built ? ` (addon ${built.sha256}, built ${built.modified.replace('T', ' ').slice(0, 19)} UTC)` : '') +
      (libs.oursError ? `  (does not load: ${libs.oursError})` : '') +
      '\n',
  );
  out.write(
    `peers: iconv-lite ${versionOf('iconv-lite') || '-'}, @exodus/bytes ${versionOf('@exodus/bytes') || '-'}, ` +
      `TextDecoder/TextEncoder (node ${process.version})\n`,
  );
  out.write('rows: * this module, ^ ceiling (not a peer); ratios are speed over the fastest correct peer\n');

  const plan = [];
  for (const size of o.sizes) for (const op of o.ops) for (const c of casesFor(op)) if (matches(c, o.cases)) plan.push({ op, c, size });
  if (!plan.length) throw new Error('no case matches the filters');
  // In-process sizes first, so that the 64 MiB runs can refer to 1 MiB.
  plan.sort((a, b) => SIZE_TAGS.indexOf(a.size) - SIZE_TAGS.indexOf(b.size));

  const blocks = [];
  const byKey = new Map();
  const phase = {};
  const settled = new Set();
  for (const { op, c, size } of plan) {
    let block;
    const t0 = Date.now();
    try {
      // The first block of an in-process size first runs once untimed: while
      // the heap and the allocator settle on the sizes of a new phase, every
      // contender runs slower (a plain Buffer copy at a third of its speed in
      // the next block), which would be charged to that block alone.
      if (size !== '64m' && !settled.has(size)) {
        settled.add(size);
        runInProcess(op, c, size, { ...o, rounds: 2 });
      }
      block = size === '64m' ? runLarge(op, c, o, byKey.get(`${op}/${c.id}/1m`)) : runInProcess(op, c, size, o);
    } catch (e) {
      out.write(`\n${op} · ${SIZE_NAMES[size]} · ${c.title}: harness error: ${e.stack || e}\n`);
      continue;
    }
    block.seconds = (Date.now() - t0) / 1e3;
    phase[size] = (phase[size] || 0) + block.seconds;
    byKey.set(`${op}/${c.id}/${size}`, block);
    blocks.push(block);
    printBlock(out, block);
  }

  const goals = [];
  for (const b of blocks) {
    const where = `${b.op} ${SIZE_NAMES[b.size]} ${b.case}`;
    if (b.goal) goals.push({ where, text: goalText(b.goal), met: b.goal.met });
    if (b.memory) goals.push({ where, text: memoryText(b.memory), met: b.memory.met });
    if (b.size === '64m' && !b.memory) {
      goals.push({ where, text: `peak memory: ${b.goal && b.goal.why ? b.goal.why : 'not measured'}`, met: null });
    }
  }
  printSummary(out, goals);

  const seconds = (Date.now() - started) / 1e3;
  const report = {
    date: new Date().toISOString(),
    machine: info,
    module: { path: libs.oursPath, addon: built, loadError: libs.oursError || null },
    peers: { 'iconv-lite': versionOf('iconv-lite'), '@exodus/bytes': versionOf('@exodus/bytes'), node: process.version },
    options: { quick: o.quick, ops: o.ops, sizes: o.sizes, cases: o.cases, rounds: o.rounds, runs: o.runs },
    corpusCache: cacheDir(),
    seconds,
    phaseSeconds: phase,
    goals: goals.map((g) => ({ ...g })),
    results: blocks.map((b) => ({
      ...b,
      goal: b.goal && { ...b.goal, text: describeGoal(b.goal) },
    })),
  };
  const file = o.json ? path.resolve(o.json) : path.join(__dirname, 'results', 'latest.json');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, `${JSON.stringify(report, null, 2)}\n`);
  const phases = SIZE_TAGS.filter((t) => phase[t]).map((t) => `${SIZE_NAMES[t]} ${phase[t].toFixed(0)} s`).join(', ');
  out.write(`\n${blocks.length} blocks in ${seconds.toFixed(0)} s (${phases}); results in ${path.relative(process.cwd(), file) || file}\n`);
  // Encoding detection has a benchmark of its own.
  const detect = spawnSync(process.execPath, [path.join(__dirname, 'detect.js'), ...(o.quick ? ['--quick'] : [])], { stdio: 'inherit' });
  if (detect.status !== 0) process.exitCode = 1;
}

// Piping into head(1) and the like closes standard output early.
process.stdout.on('error', (e) => {
  if (e.code === 'EPIPE') process.exit(0);
  throw e;
});

// --sweep: the size sweep in an empty and a full heap (bench/sweep.js);
// --floor: decode() and encode() beside a bare Node-API probe (bench/floor.js);
// --threads: one decode in several worker threads at once (bench/threads.js).
const mode = ['--sweep', '--floor', '--threads'].find((m) => process.argv.includes(m));
const run = mode ? () => require(`./${mode.slice(2)}`).main(process.argv.slice(2)) : main;
run().catch((e) => {
  process.stderr.write(`${e.stack || e}\n`);
  process.exit(1);
});
