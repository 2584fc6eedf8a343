'use strict';
// Memory and size limits: many calls in a row, results beyond the longest
// string and the largest Buffer, and input bytes that another thread keeps
// writing during the call.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const { constants } = require('node:buffer');
const { Worker } = require('node:worker_threads');
const { transcode, addonPath } = require('./support.js');
const { haveInject, injectPath, runScenario, assertNothingLeaked, error } = require('../inject/harness.js');

const { encode, decode, encodeWithBuffer } = transcode;
const GiB = 2 ** 30;

describe('many calls', () => {
  it('calls returning Buffers and external strings, short and long, one after another', async () => {
    // (test/soak/soak.js runs millions of these and reports resident memory.)
    const long = Buffer.alloc(80 * 1024, 0x61);
    const text = '\u00e9\u65e5\ud83d\ude00'.repeat(300);
    const utf8 = Buffer.from(text);
    for (let i = 0; i < 60000; i++) {
      assert.equal(encode(text, 'utf-8').length, utf8.length);
      assert.equal(decode(utf8, 'utf-8').length, text.length);
      assert.equal(encodeWithBuffer(utf8, 'utf-8', 'gb18030').length, 8 * 300);
      if (i % 16 === 0) {
        assert.equal(decode(long, 'windows-1252').length, long.length);
        assert.equal(decode(long, 'utf-16le').length, long.length / 2);
      }
      if (i % 5000 === 0) await new Promise(setImmediate); // finalizers run from immediates
    }
  });
});

describe('a long run of large decodes', () => {
  // The storage of long decoded strings goes back to a bounded set of spare
  // blocks when the collector frees them (on whichever thread it does that
  // work); the next outputs take it again. Resident memory may grow by the
  // strings that live between two collections (the collector lets some
  // 64 MiB of external memory pile up before it runs) and the spares (at
  // most 64 MiB, partly touched), some 70 MiB in all: a block that is lost,
  // or kept where no call takes it again, shows as growth far beyond.
  const script = `
    const { decode } = require(${JSON.stringify(addonPath)});
    const text = 'caf\u00e9 \u65e5\u672c\u8a9e \u0436\u0443\u0440\u043d\u0430\u043b \ud83d\ude00 '.repeat(40000);
    const bytes = Buffer.from(text, 'utf8');
    const run = (calls) => { for (let i = 0; i < calls; i++) if (decode(bytes, 'utf-8').length !== text.length) throw new Error('wrong length'); };
    const before = process.memoryUsage.rss();
    run(1800);
    const grown = process.memoryUsage.rss() - before;
  `;
  const MiB = 2 ** 20;
  for (const where of ['main thread', 'worker thread']) {
    it(`1 MiB of multilingual UTF-8, 1,800 times, on the ${where}`, async (t) => {
      // (A sanitizer's allocator holds freed memory back for a while.)
      if (process.env.LD_PRELOAD) return t.skip('a preloaded runtime (a sanitizer) changes the memory figures');
      const grown = await new Promise((resolve, reject) => {
        const body = `${script}; require('node:worker_threads').parentPort.postMessage(grown);`;
        if (where === 'main thread') {
          const { spawn } = require('node:child_process');
          const child = spawn(process.execPath, ['-e', `${script}; process.stdout.write(String(grown));`]);
          let out = '';
          child.stdout.on('data', (d) => { out += d; });
          child.stderr.on('data', (d) => { out += d; });
          child.on('exit', (code) => (code === 0 ? resolve(Number(out)) : reject(new Error(out))));
        } else {
          const w = new Worker(body, { eval: true });
          w.once('message', resolve);
          w.once('error', reject);
        }
      });
      assert.ok(grown < 144 * MiB, `resident memory grew by ${(grown / MiB).toFixed(0)} MiB`);
    });
  }
});

describe('beyond the longest string', () => {
  // The decoded text has one unit more than the longest string: once as
  // Latin-1 text that views the input, once as UTF-16 text of its own.
  const units = constants.MAX_STRING_LENGTH + 1;
  const needed = 2 * units + 2 * units + GiB; // input, UTF-16 text, headroom
  const skip = os.freemem() < needed && `needs ${(needed / GiB).toFixed(1)} GiB free memory`;

  it('decode throws GenericFailure, and the text storage is given back', { skip }, () => {
    // The runtime refuses such a string; an external string refused that way
    // is never finalized, so the storage must not have been handed over.
    const message = 'Failed to convert native string into JavaScript string';
    const result = runScenario({
      addon: haveInject ? injectPath : addonPath,
      timeout: 300000,
      steps: [
        { code: `m.decode(Buffer.alloc(${units}, 0x41), 'latin1')` },
        { code: `m.decode(Buffer.alloc(${units}, 0x80), 'windows-1252')` },
        // One unit less is the longest string, and it is delivered.
        { code: `m.decode(Buffer.alloc(${units - 1}, 0x80), 'windows-1252').length` },
      ],
    });
    assert.deepEqual(result.steps[0], error('GenericFailure', message));
    assert.deepEqual(result.steps[1], error('GenericFailure', message));
    assert.deepEqual(result.steps[2], { returned: { type: 'number', value: units - 1 } });
    if (result.report) assertNothingLeaked(result);
  });
});

describe('beyond the largest Buffer', () => {
  // encode cannot get there: a string has at most MAX_STRING_LENGTH units
  // (2^29 - 24) and no encoder writes more than 5 bytes for one unit
  // (ISO-2022-JP: an escape sequence and a two-byte character), which is
  // under 2^32 = MAX_LENGTH. encodeWithBuffer can: 2^30 + 1 bytes of A1 in
  // windows-1252 are U+00A1, four bytes each in gb18030. That needs about
  // 6.5 GiB and half a minute, so it runs only when asked for.
  const needed = 7 * GiB;
  const skip = (!process.env.WHATWG_TEST_HUGE && 'set WHATWG_TEST_HUGE=1 to run it (6.5 GiB, ~30 s)') ||
    (os.freemem() < needed && `needs ${needed / GiB} GiB free memory`);

  it('the bound for encode holds', () => {
    assert.ok(5 * constants.MAX_STRING_LENGTH < constants.MAX_LENGTH);
  });

  it('encodeWithBuffer throws the runtime\'s ERR_BUFFER_TOO_LARGE', { skip }, () => {
    const result = runScenario({
      addon: haveInject ? injectPath : addonPath,
      timeout: 600000,
      steps: [{ code: `m.encodeWithBuffer(Buffer.alloc(${GiB + 1}, 0xa1), 'windows-1252', 'gb18030')` }],
    });
    assert.deepEqual(result.steps[0], {
      threw: {
        type: 'object', proto: 'Error', plainError: true, code: 'ERR_BUFFER_TOO_LARGE', hasCause: false,
        message: `Cannot create a Buffer larger than 0x${constants.MAX_LENGTH.toString(16)} bytes`,
      },
    });
    if (result.report) assertNothingLeaked(result);
  });
});

describe('bytes written by another thread during the call', () => {
  it('decode and encodeWithBuffer over a SharedArrayBuffer being overwritten never crash', async () => {
    // A worker overwrites the shared bytes with pseudo-random values without
    // pause; every call either returns or throws its own InvalidArg error.
    const shared = new SharedArrayBuffer(256 * 1024 + 8);
    const control = new Int32Array(shared, 0, 2);
    const bytes = new Uint8Array(shared, 8);
    const worker = new Worker(`
      const { workerData } = require('node:worker_threads');
      const control = new Int32Array(workerData, 0, 2);
      const bytes = new Uint8Array(workerData, 8);
      let x = 12345;
      Atomics.store(control, 1, 1);
      while (Atomics.load(control, 0) === 0) {
        for (let i = 0; i < bytes.length; i += 1) {
          x = (x * 1103515245 + 12345) >>> 0;
          bytes[i] = x >>> 24 & 0x0f ? x >>> 16 : 0x80 | (x & 0x3f);
        }
      }`, { eval: true, workerData: shared });
    try {
      while (Atomics.load(control, 1) === 0) await new Promise((resolve) => setTimeout(resolve, 1));
      const labels = ['utf-8', 'utf-16le', 'utf-16be', 'windows-1252', 'iso-8859-5', 'x-user-defined',
        'gb18030', 'gbk', 'big5', 'shift_jis', 'euc-jp', 'iso-2022-jp', 'euc-kr', 'iso-2022-kr'];
      const lengths = [1, 7, 31, 64, 1000, 4097, 70000, 256 * 1024];
      let calls = 0;
      for (let round = 0; round < 12; round++) {
        for (const label of labels) {
          for (const length of lengths) {
            const view = bytes.subarray(round % 8, round % 8 + Math.min(length, bytes.length - 8));
            const targets = [label, 'utf-8', 'gb18030', 'iso-2022-jp', 'utf-16le'];
            for (const call of [() => decode(view, label), () => encodeWithBuffer(view, label, targets[round % 5])]) {
              calls++;
              try {
                const out = call();
                assert.ok(typeof out === 'string' || Buffer.isBuffer(out));
              } catch (err) {
                assert.equal(err.code, 'InvalidArg', err.stack);
              }
            }
          }
        }
      }
      assert.equal(calls, 12 * labels.length * lengths.length * 2);
    } finally {
      Atomics.store(control, 0, 1);
      await worker.terminate();
    }
  });
});

