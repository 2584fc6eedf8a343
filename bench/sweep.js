'use strict';
// `npm run bench -- --sweep`: multilingual UTF-8 and Japanese shift_jis,
// decode and encode, from 16 B to 64 MiB, in an almost empty heap and in a
// full one (about a million small live objects, as a server holds), against
// Node's TextDecoder / TextEncoder, @exodus/bytes and iconv-lite. Each heap,
// case and size runs in a child process of its own, in which every
// contender is timed, interleaved round by round, so that all of them meet
// the same heap. Also counts the major collections during 200 calls at 1 MiB.
// See bench/README.md ("Real heaps").

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { PerformanceObserver, constants } = require('node:perf_hooks');

const KiB = 1024;
const MiB = 1024 * KiB;
const SIZES = [16, 64, 256, KiB, 4 * KiB, 16 * KiB, 64 * KiB, 256 * KiB, MiB, 4 * MiB, 16 * MiB, 64 * MiB];
const QUICK_SIZES = [64, KiB, 4 * KiB, 64 * KiB, MiB, 16 * MiB];
// The first two run by default; the others with --case.
const CASES = [
  { id: 'multi-utf8', lang: 'multi', label: 'utf-8', title: 'Multilingual, utf-8' },
  { id: 'ja-sjis', lang: 'japanese', label: 'shift_jis', title: 'Japanese, shift_jis' },
  { id: 'zh-gbk', lang: 'chinese', label: 'gbk', title: 'Simplified Chinese, gbk', extra: true },
  { id: 'zh-big5', lang: 'traditional', label: 'big5', title: 'Traditional Chinese, big5', extra: true },
  { id: 'ko-euckr', lang: 'korean', label: 'euc-kr', title: 'Korean, euc-kr', extra: true },
];
const OPS = ['decode', 'encode'];
const HEAPS = ['empty', 'full'];
const LIVE_OBJECTS = 1e6;
const GC_CALLS = 200;

const sizeName = (n) => (n >= MiB ? `${n / MiB} MiB` : n >= KiB ? `${n / KiB} KiB` : `${n} B`);

// About a million small objects, reachable from the global object for the
// whole run: each an object with a number, a short string and an array.
function fillHeap() {
  const live = new Array(LIVE_OBJECTS);
  for (let i = 0; i < LIVE_OBJECTS; i++) live[i] = { id: i, name: `item ${i}`, tags: [i & 7] };
  globalThis.liveObjects = live;
}

// The case's text and bytes cut to `size` bytes or just under: the 1 MiB
// corpus's bytes cut where the text's characters end (the longest prefix
// Node's TextDecoder decodes without an error), or whole copies of it.
function inputsOf(corpus, label, size) {
  const full = corpus.bytes(label);
  if (size > full.length) {
    const { repeatBuffer, materialize } = require('./lib/corpus');
    const times = Math.round(size / MiB);
    const bytes = repeatBuffer(full, times);
    return { bytes, text: materialize(repeatBuffer(corpus.textBuf, times), corpus.oneByte) };
  }
  const td = new TextDecoder(label, { fatal: true });
  for (let cut = Math.min(size, full.length); cut > 0; cut--) {
    const bytes = Buffer.from(full.subarray(0, cut));
    let text;
    try {
      text = td.decode(bytes);
    } catch {
      continue;
    }
    if (corpus.text.startsWith(text)) return { bytes, text };
  }
  throw new Error(`no prefix of ${label} of ${size} bytes`);
}

function contendersOf(op, label, libs) {
  const { decodeContenders, encodeContenders } = require('./lib/contenders');
  if (op === 'decode') {
    const list = decodeContenders(label, []).filter((c) => c.name !== 'Buffer copy');
    const ours = new libs.ours.TextDecoder(label, { fatal: true });
    list.splice(1, 0, { name: 'whatwg-transcode TextDecoder', role: 'ours', fn: (b) => ours.decode(b), check: true });
    return list;
  }
  return encodeContenders(label, [], Buffer.alloc(0)).filter((c) => c.name !== 'Buffer copy');
}

// Major collections while `fn` runs `calls` times. The observer hears of
// collections only from the event loop, so the count is read after one turn.
async function majorCollections(fn, input, calls) {
  let majors = 0;
  const obs = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.detail && e.detail.kind === constants.NODE_PERFORMANCE_GC_MAJOR) majors++;
  });
  obs.observe({ entryTypes: ['gc'] });
  global.gc();
  await new Promise((resolve) => setTimeout(resolve, 50));
  majors = 0;
  let sink = 0;
  for (let i = 0; i < calls; i++) sink += fn(input).length;
  await new Promise(setImmediate);
  await new Promise((resolve) => setTimeout(resolve, 20));
  obs.disconnect();
  return sink >= 0 ? majors : -1;
}

async function child(job) {
  const { gc, checkContender, timeContenders } = require('./lib/measure');
  const { init, getCorpus } = require('./lib/corpus');
  const { loadLibraries } = require('./lib/contenders');
  await init();
  const libs = await loadLibraries(job.module);
  if (libs.oursError) throw new Error(libs.oursError);
  const c = CASES.find((x) => x.id === job.case);
  const corpus = getCorpus(c.lang, c.label, '1m');
  if (job.heap === 'full') fillHeap();
  gc();
  const contenders = contendersOf(job.op, c.label, libs);
  const out = { heap: job.heap, case: c.id, op: job.op, heapUsed: process.memoryUsage().heapUsed, sizes: [] };
  // Each size's input is made just before it runs and dropped after, so
  // that the empty heap holds no more than the input at hand.
  for (const size of job.sizes) {
    const { bytes, text } = inputsOf(corpus, c.label, size);
    gc();
    const input = job.op === 'decode' ? bytes : text;
    const expected = job.op === 'decode' ? text : bytes;
    const rows = contenders.map((k) => ({ k, ...checkContender(k, input, expected) }));
    const ok = rows.filter((r) => r.status === 'ok');
    const big = size >= 4 * MiB;
    // In the full heap a small result's cost is mostly its share of the
    // major collections that the results' memory starts now and then (each
    // tens of ms there): a sample must span several of them, or its median
    // depends on whether a collection fell into it.
    const smallMs = job.heap === 'full' ? 150 : 10;
    const timed = timeContenders(ok.map((r) => r.k), input, {
      rounds: job.quick ? 3 : 5,
      sampleNs: (big ? 150 : size >= MiB ? 60 : smallMs) * 1e6 * (job.quick ? 0.5 : 1),
      warmupNs: (big ? 150 : 30) * 1e6 * (job.quick ? 0.5 : 1),
    });
    const entry = { size, bytes: bytes.length, contenders: [] };
    for (const r of rows) {
      const t = timed.find((x) => x.name === r.k.name);
      const e = { name: r.k.name, role: r.k.role, status: r.status, detail: r.detail };
      if (t) {
        e.medianNs = t.medianNs;
        e.mbps = bytes.length / (t.medianNs / 1e9) / 1e6;
      }
      if (size === MiB && r.status === 'ok') e.majorGcs = await majorCollections(r.k.fn, input, GC_CALLS);
      entry.contenders.push(e);
    }
    out.sizes.push(entry);
  }
  return out;
}

// 16, 16b, 4k, 4kib, 1m, 1mib: a size in bytes.
function parseSize(text) {
  const m = /^(\d+)\s*(b|k|kib|m|mib)?$/i.exec(text);
  if (!m) throw new Error(`bad size ${text}`);
  const unit = (m[2] || 'b').toLowerCase()[0];
  return Number(m[1]) * (unit === 'k' ? KiB : unit === 'm' ? MiB : 1);
}

function parseArgs(argv) {
  const o = { quick: false, module: null, json: null, heaps: HEAPS, cases: CASES.filter((c) => !c.extra).map((c) => c.id), ops: OPS };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const list = () => argv[++i].split(',').map((s) => s.trim()).filter(Boolean);
    if (a === '--sweep') continue;
    else if (a === '--quick') o.quick = true;
    else if (a === '--module') o.module = argv[++i];
    else if (a === '--json') o.json = argv[++i];
    else if (a === '--heap') o.heaps = list();
    else if (a === '--case') {
      const words = list();
      o.cases = CASES.filter((c) => words.some((w) => c.id.includes(w) || c.label.includes(w))).map((c) => c.id);
    }
    else if (a === '--op') o.ops = list();
    else if (a === '--size') o.sizes = list().map(parseSize);
    else if (a === '--markdown') o.markdown = argv[++i];
    else throw new Error(`unknown option ${a} (with --sweep: --quick, --heap, --case, --op, --size, --module, --json, --markdown)`);
  }
  return o;
}

const fmtRatio = (x) => (x == null ? '' : `${x.toFixed(2)}×`);
const fmtTime = (ns) => (ns >= 1e6 ? `${(ns / 1e6).toFixed(2)} ms` : ns >= 1e3 ? `${(ns / 1e3).toFixed(1)} µs` : `${ns.toFixed(0)} ns`);

// One Markdown table per case and operation: for each size, this module's
// time a call in each heap and its speed over each peer's (peer time over
// ours) in that heap.
function markdown(results) {
  const lines = [];
  const groups = new Map();
  for (const r of results) {
    const key = `${r.op} ${r.case}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(r);
  }
  for (const [key, rs] of groups) {
    const [op, id] = key.split(' ');
    const heaps = HEAPS.filter((h) => rs.some((r) => r.heap === h));
    const oursNames = [...new Set(rs.flatMap((r) => r.sizes.flatMap((s) => s.contenders.filter((c) => c.role === 'ours').map((c) => c.name))))];
    const peers = [...new Set(rs.flatMap((r) => r.sizes.flatMap((s) => s.contenders.filter((c) => c.role === 'peer').map((c) => c.name))))];
    for (const ours of oursNames) {
      lines.push(`#### ${op}, ${CASES.find((c) => c.id === id).title}: ${ours === 'whatwg-transcode' ? `${op}()` : ours.replace('whatwg-transcode ', '') + '.decode'}`);
      lines.push('');
      const head = ['size'];
      for (const h of heaps) {
        head.push(`${h} heap: time`);
        for (const p of peers) head.push(`${h}: vs ${p}`);
      }
      lines.push(`| ${head.join(' | ')} |`, `|${head.map((_, i) => (i ? '---:' : '---')).join('|')}|`);
      const sizes = [...new Set(rs.flatMap((r) => r.sizes.map((s) => s.size)))].sort((a, b) => a - b);
      for (const size of sizes) {
        const cells = [sizeName(size)];
        for (const h of heaps) {
          const s = rs.find((r) => r.heap === h)?.sizes.find((x) => x.size === size);
          const me = s?.contenders.find((c) => c.name === ours);
          cells.push(me && me.medianNs ? fmtTime(me.medianNs) : me ? me.status : '');
          for (const p of peers) {
            const pc = s?.contenders.find((c) => c.name === p);
            cells.push(me?.medianNs && pc?.medianNs ? fmtRatio(pc.medianNs / me.medianNs) : pc ? pc.status : '');
          }
        }
        lines.push(`| ${cells.join(' | ')} |`);
      }
      lines.push('');
    }
    // Major collections at 1 MiB.
    const gcHead = ['major collections in 200 calls at 1 MiB', ...heaps.map((h) => `${h} heap`)];
    const names = [...new Set(rs.flatMap((r) => r.sizes.filter((s) => s.size === MiB).flatMap((s) => s.contenders.map((c) => c.name))))];
    if (names.length) {
      lines.push(`| ${gcHead.join(' | ')} |`, `|---|${heaps.map(() => '---:').join('|')}|`);
      for (const n of names) {
        const cells = [n];
        for (const h of heaps) {
          const c = rs.find((r) => r.heap === h)?.sizes.find((s) => s.size === MiB)?.contenders.find((x) => x.name === n);
          cells.push(c && c.majorGcs != null ? String(c.majorGcs) : '');
        }
        lines.push(`| ${cells.join(' | ')} |`);
      }
      lines.push('');
    }
  }
  return lines.join('\n');
}

async function main(argv) {
  const o = parseArgs(argv);
  if (o.markdown) {
    process.stdout.write(markdown(JSON.parse(fs.readFileSync(o.markdown, 'utf8')).results));
    return;
  }
  const { init } = require('./lib/corpus');
  await init(); // builds the corpora once, before the children read them
  const { getCorpus } = require('./lib/corpus');
  for (const id of o.cases) {
    const c = CASES.find((x) => x.id === id);
    getCorpus(c.lang, c.label, '1m').bytes(c.label);
  }
  const started = Date.now();
  const results = [];
  // Every size in a child of its own: what the sizes before it left in the
  // process (the heap's and the allocator's state) otherwise changes a
  // size's figures; 1 MiB after 256 KiB ran at a third of its speed alone,
  // for every contender.
  for (const heap of o.heaps) {
    for (const id of o.cases) {
      for (const op of o.ops) {
        let result = null;
        for (const size of o.sizes || (o.quick ? QUICK_SIZES : SIZES)) {
          const job = { heap, case: id, op, sizes: [size], quick: o.quick, module: o.module };
          const r = spawnSync(process.execPath, ['--expose-gc', __filename, '--child', JSON.stringify(job)], {
            encoding: 'utf8',
            maxBuffer: 64 * MiB,
            stdio: ['ignore', 'pipe', 'inherit'],
          });
          if (r.status !== 0) throw new Error(`${heap} heap, ${id} ${op} ${sizeName(size)}: the child failed (${r.status ?? r.signal})`);
          const one = JSON.parse(r.stdout);
          if (result) result.sizes.push(...one.sizes);
          else result = one;
        }
        results.push(result);
        process.stderr.write(`${heap} heap (${(result.heapUsed / MiB).toFixed(0)} MiB used), ${id} ${op}: done\n`);
      }
    }
  }
  const report = {
    node: process.version,
    date: new Date().toISOString(),
    seconds: (Date.now() - started) / 1000,
    quick: o.quick,
    results,
  };
  const json = o.json || path.join(__dirname, 'results', 'sweep.json');
  fs.mkdirSync(path.dirname(json), { recursive: true });
  fs.writeFileSync(json, `${JSON.stringify(report, null, 1)}\n`);
  process.stdout.write(`${markdown(results)}\nwritten to ${json} in ${report.seconds.toFixed(0)} s\n`);
}

if (require.main === module && process.argv[2] !== '--child') {
  main(process.argv.slice(2)).catch((e) => {
    process.stderr.write(`${e.stack || e}\n`);
    process.exit(1);
  });
} else if (require.main === module && process.argv[2] === '--child') {
  child(JSON.parse(process.argv[3])).then(
    (out) => process.stdout.write(JSON.stringify(out)),
    (e) => {
      process.stderr.write(`${e.stack || e}\n`);
      process.exit(1);
    },
  );
}

module.exports = { main, fillHeap, inputsOf, majorCollections, parseSize, sizeName, fmtTime };
