'use strict';
// Worker threads: many loading the module at the same moment and calling all
// three functions over all encodings at once, with results identical to the
// main thread's; workers stopped in the middle of their calls; and the process
// exiting cleanly afterwards. The scenario runs in a child process (this file,
// with WHATWG_THREADS_ROLE set), so that a crash or a stray message on
// standard error shows as such.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

const root = path.join(__dirname, '..', '..');

// One label of each of the 40 encodings.
const encodings = [
  'utf-8', 'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6',
  'iso-8859-7', 'iso-8859-8', 'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14',
  'iso-8859-15', 'iso-8859-16', 'koi8-r', 'koi8-u', 'macintosh', 'windows-874', 'windows-1250',
  'windows-1251', 'windows-1252', 'windows-1253', 'windows-1254', 'windows-1255', 'windows-1256',
  'windows-1257', 'windows-1258', 'x-mac-cyrillic', 'gbk', 'gb18030', 'big5', 'euc-jp',
  'iso-2022-jp', 'shift_jis', 'euc-kr', 'iso-2022-kr', 'utf-16be', 'utf-16le', 'x-user-defined',
];

// Small inputs: texts in many scripts (some unmappable almost everywhere, a
// lone surrogate) and pseudo-random bytes, the same in every thread.
const texts = [
  '', 'plain ascii', 'caf\u00e9 \u00fcber', '\u041f\u0440\u0438\u0432\u0435\u0442', '\u03b1\u03b2\u03b3',
  '\u05e9\u05dc\u05d5\u05dd', '\u0645\u0631\u062d\u0628\u0627', '\u0e2a\u0e27\u0e31\u0e2a',
  '\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8', '\uff8a\uff9d\uff76\uff78', '\u4e2d\u6587\u7e41\u9ad4',
  '\ud55c\uad6d\uc5b4', '\u20ac\u00a5\u203e', 'x\ud800y', '\ud83d\ude00', 'a\u0000b',
];
function byteInputs() {
  let seed = 0x9e3779b9;
  const next = () => {
    seed ^= seed << 13; seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5; seed >>>= 0;
    return seed;
  };
  const out = [];
  for (let i = 0; i < 48; i++) {
    const bytes = Buffer.alloc(next() % 24);
    // Mostly ASCII with some high bytes, escapes and marks mixed in.
    for (let j = 0; j < bytes.length; j++) {
      const r = next() % 8;
      bytes[j] = r < 4 ? 0x20 + (next() % 0x5f) : r === 4 ? 0x1b : next() & 0xff;
    }
    if (i % 12 === 0) out.push(Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), bytes]));
    else if (i % 12 === 6) out.push(Buffer.concat([Buffer.from([0xff, 0xfe]), bytes]));
    else out.push(bytes);
  }
  return out;
}

// Runs `count` mixed calls and returns a digest of every result and error.
function workload(m, count, offset = 0) {
  const bytes = byteInputs();
  const hash = crypto.createHash('sha256');
  for (let k = 0; k < count; k++) {
    const i = k + offset;
    const enc = encodings[i % 40];
    const other = encodings[(i * 7 + 3) % 40];
    try {
      let out;
      switch (i % 3) {
        case 0: out = m.encode(texts[i % texts.length], enc); break;
        case 1: out = m.decode(bytes[i % bytes.length], enc); break;
        default: out = m.encodeWithBuffer(bytes[(i >> 1) % bytes.length], enc, other); break;
      }
      hash.update(typeof out === 'string' ? `s${out}` : out);
    } catch (err) {
      hash.update(`e${err.code}:${err.message}`);
    }
  }
  return hash.digest('hex');
}

const callsPerWorker = 100000;
const workerCount = 16;

// A worker of the child process: waits at the barrier so that all load the
// module at the same moment, then runs the workload.
function runWorker() {
  const { barrier, addonPath, role } = workerData;
  if (role === 'load') {
    Atomics.add(barrier, 1, 1);
    Atomics.wait(barrier, 0, 0);
    const m = require(addonPath);
    const names = Object.keys(m);
    const digest = workload(m, callsPerWorker);
    // A long decoded string kept alive until the worker ends becomes an
    // external string that the engine disposes of with the worker's heap.
    globalThis.kept = [m.decode(Buffer.alloc(70000, 0x41), 'latin1'), m.decode(Buffer.alloc(140000, 0xe6), 'utf-16le')];
    parentPort.postMessage({ names, digest, functions: Object.values(m).map((f) => f.name) });
    return;
  }
  // role 'stop': call until stopped, with long inputs so that many calls are
  // in native code when the stop comes.
  const m = require(addonPath);
  const text = '\u00e9\u65e5a'.repeat(9000);
  const utf8 = Buffer.from(text);
  const long = Buffer.alloc(70000, 0x41);
  parentPort.postMessage('running');
  for (let i = 0; ; i++) {
    workload(m, 30, i * 30);
    m.encode(text, 'utf-8');
    m.encodeWithBuffer(utf8, 'utf-8', 'gb18030');
    m.decode(long, 'latin1');
    if (workerData.exitFromRendering && i === 3) {
      // process.exit() in a worker, from code the module runs while rendering.
      m.encode({ toJSON() { process.exit(0); } }, 'utf-8');
    }
  }
}

function startWorker(data) {
  return new Worker(__filename, { workerData: data, env: { ...process.env, WHATWG_THREADS_ROLE: 'worker' } });
}

async function runChild() {
  const addonPath = process.env.WHATWG_TRANSCODE_ADDON
    ? path.resolve(process.env.WHATWG_TRANSCODE_ADDON)
    : path.join(root, 'build', 'Release', 'whatwg_transcode.node');

  // Phase 1: the workers load the module at the same moment (the main thread
  // has not loaded it) and run their calls.
  const barrier = new Int32Array(new SharedArrayBuffer(8));
  const reports = [];
  const done = [];
  for (let w = 0; w < workerCount; w++) {
    const worker = startWorker({ barrier, addonPath, role: 'load' });
    done.push(new Promise((resolve, reject) => {
      worker.on('message', (m) => reports.push(m));
      worker.on('error', reject);
      worker.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`worker exit ${code}`))));
    }));
  }
  while (Atomics.load(barrier, 1) < workerCount) await new Promise((r) => setTimeout(r, 1));
  Atomics.store(barrier, 0, 1);
  Atomics.notify(barrier, 0);
  await Promise.all(done);

  const m = require(addonPath);
  const expected = workload(m, callsPerWorker);
  const result = { reports, expected };

  // Phase 2: workers stopped in the middle of their calls, round after round.
  let stopped = 0;
  for (let round = 0; round < 4; round++) {
    await Promise.all(Array.from({ length: workerCount }, async (_, w) => {
      const worker = startWorker({ addonPath, role: 'stop', exitFromRendering: w === 0 });
      const exited = new Promise((resolve, reject) => {
        worker.on('error', reject);
        worker.on('exit', resolve);
      });
      await new Promise((resolve) => worker.once('message', resolve));
      await new Promise((resolve) => setTimeout(resolve, 2 + ((round * workerCount + w) % 13)));
      await worker.terminate();
      await exited;
      stopped++;
    }));
  }
  result.stopped = stopped;
  // The module still works on the main thread.
  result.after = m.decode(m.encode('\u65e5\u672c', 'shift_jis'), 'shift_jis');
  process.stdout.write(`${JSON.stringify(result)}\n`);
}

if (process.env.WHATWG_THREADS_ROLE === 'worker' && !isMainThread) {
  runWorker();
} else if (process.env.WHATWG_THREADS_ROLE === 'child') {
  runChild().catch((err) => {
    process.stderr.write(`${err.stack}\n`);
    process.exitCode = 1;
  });
} else {
  const { describe, it } = require('node:test');
  describe('worker threads', () => {
    it(`${workerCount} workers loading at once, ${callsPerWorker} calls each, then workers stopped mid-call; clean exit`, () => {
      const child = spawnSync(process.execPath, [__filename], {
        env: { ...process.env, WHATWG_THREADS_ROLE: 'child' },
        encoding: 'utf8',
        timeout: 180000,
      });
      assert.equal(child.error, undefined);
      assert.equal(child.signal, null, `killed by ${child.signal}\n${child.stderr}`);
      assert.equal(child.status, 0, child.stderr);
      assert.equal(child.stderr, '');
      const result = JSON.parse(child.stdout);
      assert.equal(result.reports.length, workerCount);
      for (const report of result.reports) {
        assert.deepEqual(report.names, ['encode', 'encodeWithBuffer', 'decode']);
        assert.deepEqual(report.functions, ['encode', 'encodeWithBuffer', 'decode']);
        assert.equal(report.digest, result.expected);
      }
      assert.equal(result.stopped, 4 * workerCount);
      assert.equal(result.after, '\u65e5\u672c');
    });

    it('process.exit() from code the module runs while rendering ends the worker there', async () => {
      // The runtime stops the thread by an exception that the module's call
      // into JSON.stringify catches; the module must leave it be, or the
      // worker runs on (and a later terminate() waits for it forever).
      const addonPath = process.env.WHATWG_TRANSCODE_ADDON
        ? path.resolve(process.env.WHATWG_TRANSCODE_ADDON)
        : path.join(root, 'build', 'Release', 'whatwg_transcode.node');
      const cases = [
        "m.encode({ toJSON() { process.exit(7); } }, 'utf-8')",
        "m.decode(new Uint8Array(1), { toJSON() { process.exit(7); } })",
        "m.encodeWithBuffer(new Uint8Array(1), 'utf-8', { toJSON() { process.exit(7); } })",
      ];
      for (const call of cases) {
        const body = `
          const { parentPort } = require('node:worker_threads');
          const m = require(${JSON.stringify(addonPath)});
          try { ${call}; parentPort.postMessage('returned'); } catch (err) { parentPort.postMessage('threw ' + err); }
          parentPort.postMessage('ran on');`;
        const worker = new Worker(body, { eval: true });
        const messages = [];
        worker.on('message', (m) => messages.push(m));
        const code = await new Promise((resolve, reject) => {
          worker.once('error', reject);
          worker.once('exit', resolve);
        });
        assert.deepEqual(messages, [], call);
        assert.equal(code, 7, call);
      }
    });
  });
}
