'use strict';
// Input in shared memory that another thread rewrites during the call. The
// result is then one of many possible inputs' results, but it must still be
// valid output: UTF-8 that is UTF-8, and text whose every code point the
// decoder can produce (no raw input byte passed through as a Latin-1 unit,
// no lone surrogate from a UTF-16 input checked and then read again). A
// worker flips bytes of a SharedArrayBuffer between 'A' and other values, in
// bursts and with pauses of varied length, while every encoding decodes and
// transcodes from it through every entry point, for a few seconds.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { isUtf8 } = require('node:buffer');
const { Worker } = require('node:worker_threads');
const { transcode, root } = require('./support.js');

const { decode, encodeWithBuffer, TextDecoder, createDecodeStream, createTranscodeStream } = transcode;
const { createTranscoder } = require(path.join(root, 'lib', 'node-streams.js'));

// The time the whole hammering takes, spread over the encodings.
const BUDGET_MS = 4000;

// One label of each encoding, with the set of code points its decoder can
// write (null: any scalar value, so only well-formedness is checked), found
// by decoding every byte, every pair and EUC-JP's every triple (and for
// ISO-2022-JP, every byte and pair after each of its escapes) from memory
// that nobody else writes.
const anyText = ['utf-8', 'utf-16be', 'utf-16le', 'gbk', 'gb18030'];
const others = [
  'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6', 'iso-8859-7', 'iso-8859-8',
  'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14', 'iso-8859-15', 'iso-8859-16', 'koi8-r', 'koi8-u',
  'macintosh', 'windows-874', 'windows-1250', 'windows-1251', 'windows-1252', 'windows-1253', 'windows-1254',
  'windows-1255', 'windows-1256', 'windows-1257', 'windows-1258', 'x-mac-cyrillic', 'big5', 'euc-jp', 'iso-2022-jp',
  'shift_jis', 'euc-kr', 'iso-2022-kr', 'x-user-defined',
];
function sequences(label) {
  const out = [];
  for (let a = 0; a < 256; a++) {
    out.push(a, 0x20);
    if (a >= 0x80) for (let b = 0; b < 256; b++) out.push(a, b, 0x20);
  }
  if (label === 'euc-jp') for (let a = 0xa1; a < 0xff; a++) for (let b = 0xa1; b < 0xff; b++) out.push(0x8f, a, b);
  if (label !== 'iso-2022-jp') return out;
  const modes = [[0x28, 0x42], [0x28, 0x4a], [0x28, 0x49], [0x24, 0x42]];
  for (const [x, y] of modes) {
    out.push(0x1b, x, y);
    for (let a = 0x21; a < 0x7f; a++) for (let b = 0x21; b < 0x7f; b++) out.push(a, b);
    for (let a = 0; a < 256; a++) out.push(0x1b, x, y, a);
  }
  return out;
}
function repertoires() {
  return [
    ...anyText.map((label) => ({ label, allowed: null })),
    ...others.map((label) => {
      const text = label === 'iso-2022-kr' ? '\ufffd' : new TextDecoder(label).decode(Uint8Array.from(sequences(label)));
      return { label, allowed: new Set([...text].map((ch) => ch.codePointAt(0))) };
    }),
  ];
}

// Whether `text` holds a lone surrogate (String.prototype.isWellFormed is
// missing before Node.js 20).
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

// The first code point of `text` that `allowed` lacks, or a lone surrogate.
function fault(text, allowed) {
  if (LONE_SURROGATE.test(text)) return 'a lone surrogate';
  if (allowed === null) return null;
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (!allowed.has(c)) return `U+${c.toString(16).toUpperCase().padStart(4, '0')}`;
  }
  return null;
}

const SIZE = 80 * 1024;
// Lengths on each path: short (decoded on the stack, read once or copied
// first), under and over the length from which decoded text always has
// storage of its own.
const LENGTHS = [100, 700, 48 * 1024, SIZE];

const flipper = `
const { workerData } = require('node:worker_threads');
const bytes = new Uint8Array(workerData.sab);
const stop = new Int32Array(workerData.stop);
const values = [0x80, 0xd8, 0xff, 0xa4, 0xc3, 0x8e, 0x1b, 0x0e, 0xdc];
let seed = 0x2545f491;
const next = () => { seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5; return seed >>> 0; };
let sink = 0;
// Two bytes at a time: a decoder that finds the later one changed and then
// reads the earlier one again may see it changed too.
while (Atomics.load(stop, 0) === 0) {
  const a = next() % bytes.length;
  const b = next() % bytes.length;
  const v = values[next() % values.length];
  if (next() & 1) {
    // A burst: the bytes change every few nanoseconds.
    for (let k = 0; k < 20000; k++) { bytes[a] = v; bytes[b] = v; bytes[a] = 0x41; bytes[b] = 0x41; }
  } else {
    // Pauses of up to a few microseconds on either value.
    for (let k = 0; k < 40; k++) {
      const pause = next() % 4000;
      bytes[a] = v; bytes[b] = v;
      for (let j = 0; j < pause; j++) sink += j;
      bytes[a] = 0x41; bytes[b] = 0x41;
      for (let j = 0; j < pause; j++) sink -= j;
    }
  }
}
`;

async function drain(stream, chunks) {
  const out = [];
  stream.on('data', (d) => out.push(d));
  const done = new Promise((resolve, reject) => { stream.on('end', resolve); stream.on('error', reject); });
  for (const c of chunks) stream.write(c);
  stream.end();
  await done;
  return out;
}

describe('input in shared memory that another thread writes meanwhile', () => {
  const sab = new SharedArrayBuffer(SIZE);
  const stop = new SharedArrayBuffer(4);
  let worker;
  before(() => {
    new Uint8Array(sab).fill(0x41);
    worker = new Worker(flipper, { eval: true, workerData: { sab, stop } });
  });
  after(async () => {
    Atomics.store(new Int32Array(stop), 0, 1);
    await worker.terminate();
  });

  it('every output is valid in its output encoding', async () => {
    const table = repertoires();
    assert.equal(table.length, 40);
    // The first fault of each encoding and entry point.
    const faults = new Map();
    const note = (label, how, what) => {
      if (what !== null && !faults.has(`${label} ${how}`)) faults.set(`${label} ${how}`, what);
    };
    const bytesFault = (out) => (isUtf8(out) ? null : 'bytes that are not UTF-8');
    const deadline = Date.now() + BUDGET_MS;
    let rounds = 0;
    while (Date.now() < deadline || rounds === 0) {
      rounds++;
      for (const { label, allowed } of table) {
        for (const length of LENGTHS) {
          const u8 = new Uint8Array(sab, 0, length);
          const buf = Buffer.from(sab, 0, length);
          try {
            note(label, 'decode()', fault(decode(u8, label), allowed));
          } catch {
            // malformed in fatal mode: nothing to check
          }
          if (label !== 'utf-8') note(label, 'encodeWithBuffer() into UTF-8', bytesFault(encodeWithBuffer(u8, label, 'utf-8')));
          if (label !== 'iso-2022-kr') {
            const d = new TextDecoder(label);
            note(label, 'TextDecoder, a Buffer', fault(d.decode(buf), allowed));
            note(label, 'TextDecoder, a Uint8Array', fault(d.decode(u8), allowed));
            note(label, 'TextDecoder, streaming',
              fault(d.decode(buf.subarray(0, 333), { stream: true }) + d.decode(buf.subarray(333)), allowed));
          }
          const into8 = createTranscoder(label, 'utf-8', { decodeErrorMode: 'replacement' });
          note(label, 'createTranscoder into UTF-8',
            bytesFault(Buffer.concat([into8.transcode(u8.subarray(0, 333), false), into8.transcode(u8.subarray(333), true)])));
          const into16 = createTranscoder(label, 'utf-16le', { decodeErrorMode: 'replacement' });
          note(label, 'createTranscoder into UTF-16LE', fault(Buffer.from(into16.transcode(u8, true)).toString('utf16le'), allowed));
        }
        if (rounds % 8 === 1) {
          const chunks = [Buffer.from(sab, 0, 1000), Buffer.from(sab, 1000, 30000)];
          const text = await drain(createDecodeStream(label, { errorMode: 'replacement' }), chunks);
          note(label, 'createDecodeStream', fault(text.join(''), allowed));
          const bytes = await drain(createTranscodeStream(label, 'utf-8', { decodeErrorMode: 'replacement' }), chunks);
          note(label, 'createTranscodeStream into UTF-8', bytesFault(Buffer.concat(bytes)));
        }
      }
    }
    assert.deepEqual([...faults].map(([where, what]) => `${where}: ${what}`), [], `after ${rounds} rounds`);
  });
});
