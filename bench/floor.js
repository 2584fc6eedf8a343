'use strict';
// `npm run bench -- --floor`: decode() and encode() of multilingual UTF-8
// timed beside a bare Node-API probe module (bench/floor/probe.cc) that does
// the least any module must do for the same result: take the input and make
// the string, or read the text and make a Buffer that owns its bytes, from a
// conversion made in advance. Node's TextDecoder / TextEncoder run beside
// them. Same layout as --sweep: each heap (empty, or a million live objects)
// and operation in a child process of its own, the contenders interleaved
// round by round. See bench/README.md ("The floor of a Node-API module").

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { fillHeap, inputsOf, majorCollections, parseSize, sizeName, fmtTime } = require('./sweep');

const KiB = 1024;
const MiB = 1024 * KiB;
const SIZES = { decode: [MiB], encode: [KiB, 4 * KiB] };
const HEAPS = ['empty', 'full'];
const root = path.join(__dirname, '..');
const probeDir = path.join(root, 'build', 'floor');
const probeFile = path.join(probeDir, 'floor_probe.node');
const pathsFile = path.join(probeDir, 'encode_paths.node');
const converterLibrary = path.join(root, 'build', 'libwhatwg_encoding.a');

// Configures and builds the probe with CMake against node-api-headers, apart
// from the package's own build.
function buildProbe() {
  const include = require('node-api-headers').include_dir;
  const steps = [
    [
      'cmake',
      [
        '-S', path.join(__dirname, 'floor'), '-B', probeDir, '-DCMAKE_BUILD_TYPE=Release', `-DNODE_API_INCLUDE_DIR=${include}`,
        // The converter as the package's build left it, for the second probe.
        ...(fs.existsSync(converterLibrary)
          ? [`-DWHATWG_ENCODING_LIBRARY=${converterLibrary}`, `-DWHATWG_SOURCE_DIR=${root}`, `-DWHATWG_GENERATED_DIR=${path.join(root, 'build', 'generated')}`]
          : []),
      ],
    ],
    ['cmake', ['--build', probeDir, '--target', 'floor_probe']],
  ];
  for (const [cmd, args] of steps) {
    const r = spawnSync(cmd, args, { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`building the probe failed: ${cmd} ${args.join(' ')}\n${r.stdout}${r.stderr}`);
  }
  // The probe over the converter is an extra: without it the run goes on.
  fs.rmSync(pathsFile, { force: true });
  if (fs.existsSync(converterLibrary)) {
    const r = spawnSync('cmake', ['--build', probeDir, '--target', 'encode_paths'], { encoding: 'utf8' });
    if (r.status !== 0) process.stderr.write(`the probe over the converter did not build; left out:\n${r.stdout}${r.stderr}\n`);
  }
}

// The contenders of one operation. "floor" rows are the probe's; a row with
// check: false returns no full result and shows the cost of one part alone.
// Node-API 10 functions (external strings, a Buffer over an ArrayBuffer):
// called on a runtime without them, the probe would stop the process.
const hasNodeApi10 = Number(process.versions.napi) >= 10;

function contendersOf(op, libs, probe) {
  const { decodeContenders, encodeContenders } = require('./lib/contenders');
  const list = [];
  if (op === 'decode') {
    const [ours, td] = decodeContenders('utf-8', []).filter((c) => c.name === 'whatwg-transcode' || c.name === 'TextDecoder');
    const oursTd = new libs.ours.TextDecoder('utf-8', { fatal: true });
    list.push(ours, { name: 'whatwg-transcode TextDecoder', role: 'ours', fn: (b) => oursTd.decode(b), check: true }, td);
    list.push({ name: 'floor: bytes taken, heap string', role: 'floor', fn: (b) => probe.stringFromBytes(b, 'utf-8'), check: true });
    if (hasNodeApi10) list.push({ name: 'floor: bytes taken, external string', role: 'floor', fn: (b) => probe.externalStringFromBytes(b, 'utf-8'), check: true });
    return list;
  }
  const [ours, te] = encodeContenders('utf-8', [], Buffer.alloc(0)).filter((c) => c.name === 'whatwg-transcode' || c.name === 'TextEncoder');
  list.push(ours, te);
  // A part that returns nothing hands back its input, for the callers that
  // look at a result's length.
  const floor = (name, fn, check = true) =>
    list.push({ name: `floor: ${name}`, role: 'floor', fn: check ? (s) => fn(s, 'utf-8') : (s) => fn(s, 'utf-8') || s, check });
  floor('UTF-16 read, napi_create_buffer + copy', probe.unitsThenBuffer);
  floor('UTF-16 read, napi_create_buffer_copy', probe.unitsThenBufferCopy);
  floor('UTF-16 read, napi_create_external_buffer', probe.unitsThenExternalBuffer);
  if (hasNodeApi10) floor('UTF-16 read, ArrayBuffer + node_api_create_buffer_from_arraybuffer', probe.unitsThenArrayBuffer);
  floor('napi_get_value_string_utf8, napi_create_buffer_copy', probe.utf8ThenBufferCopy);
  // Two ways of writing the UTF-8 over the converter itself (no label read),
  // where the package's build left the converter's library.
  if (fs.existsSync(pathsFile)) {
    const paths = require(pathsFile);
    list.push({ name: 'converter: count, then encode into the Buffer', role: 'probe', fn: (s) => paths.countThenEncode(s, 'utf-8'), check: true });
    list.push({ name: 'converter: encode into a block, napi_create_buffer_copy', role: 'probe', fn: (s) => paths.encodeThenCopy(s, 'utf-8'), check: true });
  }
  floor('UTF-16 read only', probe.unitsOnly, false);
  floor('napi_create_buffer only', probe.bufferOnly, false);
  return list;
}

async function child(job) {
  const { gc, checkContender, timeContenders } = require('./lib/measure');
  const { init, getCorpus } = require('./lib/corpus');
  const { loadLibraries } = require('./lib/contenders');
  await init();
  const libs = await loadLibraries(job.module);
  if (libs.oursError) throw new Error(libs.oursError);
  const probe = require(probeFile);
  const corpus = getCorpus('multi', 'utf-8', '1m');
  if (job.heap === 'full') fillHeap();
  gc();
  const contenders = contendersOf(job.op, libs, probe);
  const out = { heap: job.heap, op: job.op, heapUsed: process.memoryUsage().heapUsed, sizes: [] };
  for (const size of job.sizes) {
    const { bytes, text } = inputsOf(corpus, 'utf-8', size);
    probe.hold(text, bytes);
    gc();
    const input = job.op === 'decode' ? bytes : text;
    const expected = job.op === 'decode' ? text : bytes;
    const rows = contenders.map((k) => ({ k, ...checkContender(k, input, expected) }));
    const ok = rows.filter((r) => r.status === 'ok');
    // Long samples: in a full heap a small result's cost is mostly the major
    // collections that the Buffers' memory starts now and then, and a sample
    // must span several of them to charge each contender its share.
    const timed = timeContenders(ok.map((r) => r.k), input, { rounds: job.rounds, sampleNs: job.sampleMs * 1e6, warmupNs: 100e6 });
    const gcCalls = job.gc ? Math.max(200, Math.floor(256 * MiB / size)) : 0;
    const entry = { size, bytes: bytes.length, chars: text.length, contenders: [] };
    for (const r of rows) {
      const t = timed.find((x) => x.name === r.k.name);
      const e = { name: r.k.name, role: r.k.role, status: r.status, detail: r.detail };
      if (t) Object.assign(e, { medianNs: t.medianNs, minNs: t.minNs, maxNs: t.maxNs });
      if (t && gcCalls) Object.assign(e, { majorGcs: await majorCollections(r.k.fn, input, gcCalls), gcCalls });
      entry.contenders.push(e);
    }
    out.sizes.push(entry);
  }
  return out;
}

// One table per operation and size: each row's time a call in both heaps,
// its time over the floor's, and the peer's time over it (higher is
// faster than the peer).
function markdown(results) {
  const lines = [];
  for (const op of ['decode', 'encode']) {
    const rs = results.filter((r) => r.op === op);
    if (!rs.length) continue;
    const peer = op === 'decode' ? 'TextDecoder' : 'TextEncoder';
    const floorName = op === 'decode' ? 'floor: bytes taken, heap string' : 'floor: UTF-16 read, napi_create_buffer + copy';
    const sizes = [...new Set(rs.flatMap((r) => r.sizes.map((s) => s.size)))].sort((a, b) => a - b);
    for (const size of sizes) {
      lines.push(`#### ${op}, multilingual UTF-8, ${sizeName(size)}`, '');
      const heaps = HEAPS.filter((h) => rs.some((r) => r.heap === h));
      const head = ['', ...heaps.flatMap((h) => [`${h} heap: time`, `${h}: × floor`, `${h}: ${peer} time over it`])];
      lines.push(`| ${head.join(' | ')} |`, `|---|${head.slice(1).map(() => '---:').join('|')}|`);
      const names = [...new Set(rs.flatMap((r) => r.sizes.filter((s) => s.size === size).flatMap((s) => s.contenders.map((c) => c.name))))];
      for (const n of names) {
        const cells = [n];
        for (const h of heaps) {
          const s = rs.find((r) => r.heap === h)?.sizes.find((x) => x.size === size);
          const me = s?.contenders.find((c) => c.name === n);
          const fl = s?.contenders.find((c) => c.name === floorName);
          const pe = s?.contenders.find((c) => c.name === peer);
          if (!me || !me.medianNs) {
            cells.push(me ? me.status : '', '', '');
            continue;
          }
          cells.push(fmtTime(me.medianNs));
          cells.push(fl?.medianNs ? `${(me.medianNs / fl.medianNs).toFixed(2)}×` : '');
          cells.push(pe?.medianNs ? `${(pe.medianNs / me.medianNs).toFixed(2)}×` : '');
        }
        lines.push(`| ${cells.join(' | ')} |`);
      }
      lines.push('');
      const counted = rs.flatMap((r) => r.sizes.filter((s) => s.size === size).flatMap((s) => s.contenders)).find((c) => c.gcCalls);
      if (counted) {
        lines.push(`| major collections in ${counted.gcCalls} calls | ${heaps.map((h) => `${h} heap`).join(' | ')} |`, `|---|${heaps.map(() => '---:').join('|')}|`);
        for (const n of names) {
          const cells = heaps.map((h) => rs.find((r) => r.heap === h)?.sizes.find((x) => x.size === size)?.contenders.find((c) => c.name === n)?.majorGcs ?? '');
          lines.push(`| ${n} | ${cells.join(' | ')} |`);
        }
        lines.push('');
      }
    }
  }
  return lines.join('\n');
}

function parseArgs(argv) {
  const o = { heaps: HEAPS, ops: ['decode', 'encode'], sizes: null, rounds: 7, sampleMs: 250, module: null, json: null, gc: true };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const list = () => argv[++i].split(',').map((s) => s.trim()).filter(Boolean);
    if (a === '--floor') continue;
    else if (a === '--heap') o.heaps = list();
    else if (a === '--op') o.ops = list();
    else if (a === '--size') o.sizes = list().map(parseSize);
    else if (a === '--rounds') o.rounds = Number(argv[++i]);
    else if (a === '--sample-ms') o.sampleMs = Number(argv[++i]);
    else if (a === '--no-gc') o.gc = false;
    else if (a === '--module') o.module = argv[++i];
    else if (a === '--json') o.json = argv[++i];
    else if (a === '--markdown') o.markdown = argv[++i];
    else throw new Error(`unknown option ${a} (with --floor: --heap, --op, --size, --rounds, --sample-ms, --no-gc, --module, --json, --markdown)`);
  }
  return o;
}

async function main(argv) {
  const o = parseArgs(argv);
  if (o.markdown) {
    process.stdout.write(markdown(JSON.parse(fs.readFileSync(o.markdown, 'utf8')).results));
    return;
  }
  buildProbe();
  const { init, getCorpus } = require('./lib/corpus');
  await init();
  getCorpus('multi', 'utf-8', '1m').bytes('utf-8');
  const started = Date.now();
  const results = [];
  for (const heap of o.heaps) {
    for (const op of o.ops) {
      const job = { heap, op, sizes: o.sizes || SIZES[op], rounds: o.rounds, sampleMs: o.sampleMs, module: o.module, gc: o.gc };
      const r = spawnSync(process.execPath, ['--expose-gc', __filename, '--child', JSON.stringify(job)], {
        encoding: 'utf8',
        maxBuffer: 16 * MiB,
        stdio: ['ignore', 'pipe', 'inherit'],
      });
      if (r.status !== 0) throw new Error(`${heap} heap, ${op}: the child failed (${r.status ?? r.signal})`);
      results.push(JSON.parse(r.stdout));
      process.stderr.write(`${heap} heap, ${op}: done\n`);
    }
  }
  const report = { node: process.version, date: new Date().toISOString(), seconds: (Date.now() - started) / 1000, results };
  const json = o.json || path.join(__dirname, 'results', 'floor.json');
  fs.mkdirSync(path.dirname(json), { recursive: true });
  fs.writeFileSync(json, `${JSON.stringify(report, null, 1)}\n`);
  process.stdout.write(`${markdown(results)}\nwritten to ${path.relative(process.cwd(), json)} in ${report.seconds.toFixed(0)} s\n`);
}

if (process.argv[2] === '--child') {
  child(JSON.parse(process.argv[3])).then(
    (out) => process.stdout.write(JSON.stringify(out)),
    (e) => {
      process.stderr.write(`${e.stack || e}\n`);
      process.exit(1);
    },
  );
} else if (require.main === module) {
  main(process.argv.slice(2)).catch((e) => {
    process.stderr.write(`${e.stack || e}\n`);
    process.exit(1);
  });
}

module.exports = { main };
