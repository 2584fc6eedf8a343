'use strict';
// The WebAssembly build against the native modules, call for call, over
// every encoding: random and boundary inputs, the failures included (code
// and message). Any difference is a fault of one of them.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const nativeCore = path.join(root, 'build', 'Release', 'whatwg_transcode.node');
const nativeStream = path.join(root, 'build', 'Release', 'whatwg_transcode_stream.node');
const skip = !fs.existsSync(nativeCore) && 'the native modules are not built (npm run build)';

const native = skip ? null : { core: require(nativeCore), stream: require(nativeStream) };
const wasm = require('../../wasm/node.js').load();

// A small seeded generator, so that a difference can be replayed.
function generator(seed) {
  let s = seed >>> 0 || 1;
  const next = () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s;
  };
  return { int: (n) => next() % n, bytes: (n) => Uint8Array.from({ length: n }, () => next() & 0xff) };
}

// What a call gives, in a form to compare: bytes as hex, text, numbers and
// arrays as they are, a failure as its code and message.
function outcome(fn) {
  try {
    const value = fn();
    if (value instanceof Uint8Array) return { bytes: Buffer.from(value).toString('hex') };
    return { value };
  } catch (error) {
    return { code: error.code, message: error.message, type: error.constructor.name };
  }
}

function same(what, call) {
  const expected = outcome(() => call(native));
  const actual = outcome(() => call(wasm));
  assert.deepEqual(actual, expected, what);
}

const names = skip ? [] : native.stream.encodingNames;
const labels = names.map((n) => n.toLowerCase());

// Random text of many kinds: ASCII, Latin-1, the encoding's own repertoire
// (from decoding random bytes), text above the BMP, lone surrogates, and
// the code points that some encoders treat specially.
const SPECIAL = ['\uFFFD', '\uFEFF', '\uE5E5', '\u00A5', '\u203E', '\u2212', '\u0080', '\u001B', '\u000E', '\u000F',
  '\uD800', '\uDC00', '\uD83D\uDE00', '\u20AC', '\uFF61', '\u3000'];
function randomText(rng, id) {
  let text = '';
  const parts = 1 + rng.int(6);
  for (let p = 0; p < parts; p++) {
    switch (rng.int(6)) {
      case 0: text += String.fromCharCode(...Array.from({ length: rng.int(40) }, () => rng.int(0x80))); break;
      case 1: text += String.fromCharCode(...Array.from({ length: rng.int(20) }, () => rng.int(0x100))); break;
      case 2: text += native.stream.decodeWhole(id, rng.bytes(rng.int(64))); break;
      case 3: text += String.fromCodePoint(...Array.from({ length: rng.int(8) }, () => rng.int(0x110000)).filter((c) => c < 0xd800 || c > 0xdfff)); break;
      case 4: text += SPECIAL[rng.int(SPECIAL.length)]; break;
      default: text += String.fromCharCode(...Array.from({ length: rng.int(10) }, () => 0x4e00 + rng.int(0x5000))); break;
    }
  }
  return text;
}

// Boundary bytes: each single byte, each lead byte with the trail bytes
// that matter, cut sequences, and every byte order mark.
function boundaryBytes() {
  const cases = [[], [0xef, 0xbb, 0xbf], [0xfe, 0xff], [0xff, 0xfe], [0xef, 0xbb], [0x1b, 0x24, 0x42], [0x1b, 0x28, 0x4a],
    [0x1b, 0x24, 0x42, 0x30, 0x21, 0x1b, 0x28, 0x42], [0x1b], [0x0e], [0x84, 0x31, 0xa4, 0x37], [0x81, 0x30], [0x80], [0xa0],
    [0xd8, 0x00], [0x00, 0xd8], [0xdc, 0x00, 0x00, 0xdc]];
  for (let b = 0; b < 256; b++) cases.push([b]);
  for (const lead of [0x81, 0x82, 0x8e, 0x8f, 0xa1, 0xc8, 0xe0, 0xf0, 0xfe, 0xff]) {
    for (const trail of [0x00, 0x30, 0x39, 0x3f, 0x40, 0x7e, 0x7f, 0x80, 0xa0, 0xa1, 0xfd, 0xfe, 0xff]) cases.push([lead, trail]);
  }
  return cases.map((c) => Uint8Array.from(c));
}

describe('the WebAssembly build gives what the native modules give', { skip }, () => {
  it('lists the same encodings by number', () => {
    assert.deepEqual(wasm.stream.encodingNames, native.stream.encodingNames);
    assert.deepEqual(wasm.stream.protocol, native.stream.protocol);
    assert.equal(names.length, 40);
  });

  it('decode, encode and encodeWithBuffer on boundary inputs, in every encoding', () => {
    const inputs = boundaryBytes();
    for (const label of labels) {
      for (const bytes of inputs) {
        same(`decode ${label} ${Buffer.from(bytes).toString('hex')}`, (m) => m.core.decode(bytes, label));
        same(`encodeWithBuffer ${label}→utf-8`, (m) => m.core.encodeWithBuffer(bytes, label, 'utf-8'));
        same(`encodeWithBuffer utf-8→${label}`, (m) => m.core.encodeWithBuffer(bytes, 'utf-8', label));
      }
      for (const text of ['', ...SPECIAL, 'a\uD800', '\uDBFF\uDFFF', 'x'.repeat(70), '\u00e9'.repeat(65), '\u3042'.repeat(1025)]) {
        same(`encode ${label} ${JSON.stringify(text.slice(0, 8))}`, (m) => m.core.encode(text, label));
      }
    }
  });

  it('decode, encode and encodeWithBuffer on random inputs, in every encoding', () => {
    const rng = generator(0x5eed);
    for (let id = 0; id < labels.length; id++) {
      const label = labels[id];
      for (let round = 0; round < 60; round++) {
        const bytes = rng.bytes(rng.int(round < 50 ? 200 : 70000));
        const to = labels[rng.int(labels.length)];
        same(`decode ${label} seed round ${round}`, (m) => m.core.decode(bytes, label));
        same(`encodeWithBuffer ${label}→${to} round ${round}`, (m) => m.core.encodeWithBuffer(bytes, label, to));
        const text = randomText(rng, id);
        same(`encode ${label} round ${round}`, (m) => m.core.encode(text, label));
        // Text the encoding can represent, so that the success path is taken.
        const mappable = native.stream.decodeWhole(id, bytes);
        same(`encode ${label} its own text, round ${round}`, (m) => m.core.encode(mappable, label));
      }
    }
  });

  // Text as files hold it: ASCII with a byte of the upper half every few
  // bytes, long enough for the vector loops, with one byte of each kind
  // (no code point, a code point above U+00FF, one below) at every place of
  // a block, and the same as text to encode, with units that have no byte.
  it('single-byte encodings on long mixed text, with a stray byte or unit at every place of a block', () => {
    const rng = generator(0x51b7e);
    for (let id = 0; id < labels.length; id++) {
      if (!/^(ibm|iso-8859|koi8|macintosh|windows|x-mac)/.test(labels[id])) continue;
      const label = labels[id];
      const decoded = native.stream.decodeWhole(id, Uint8Array.from({ length: 128 }, (_, k) => 0x80 + k));
      for (const length of [64, 65, 95, 100, 200, 1000]) {
        const bytes = Uint8Array.from({ length }, () => (rng.int(6) === 0 ? 0x80 + rng.int(0x80) : 0x20 + rng.int(0x5f)));
        for (const at of [0, 1, 15, 16, 31, 47, length - 17, length - 1]) {
          for (const b of [0x41, 0x80, 0x81, 0x8d, 0x9f, 0xa0, 0xc0, 0xdb, 0xff]) {
            const input = Uint8Array.from(bytes);
            input[at] = b;
            same(`decode ${label} ${length} bytes, 0x${b.toString(16)} at ${at}`, (m) => m.core.decode(input, label));
          }
        }
        const text = native.stream.decodeWhole(id, bytes).replace(/\uFFFD/g, 'x');
        for (const at of [0, 1, 7, 8, 15, 16, length - 1]) {
          for (const unit of ['\u0080', '\u0081', '\u009f', '\u00e9', '\u00ff', '\u0100', '\u20ac', '\u0416', '\uD83D', '\uDE00', '\u0000', decoded[rng.int(128)]]) {
            const input = text.slice(0, at) + unit + text.slice(at + 1);
            same(`encode ${label} ${length} units, U+${unit.charCodeAt(0).toString(16)} at ${at}`, (m) => m.core.encode(input, label));
          }
        }
        same(`encode ${label} ${length} units of its upper half`, (m) => m.core.encode(decoded.replace(/\uFFFD/g, '').repeat(3), label));
      }
    }
  });

  // The East Asian encoders' maps of this build are made when it starts,
  // not taken from the native build's tables: every code point of the BMP,
  // with references for those an encoder has no bytes for.
  it('the East Asian encoders write the same bytes for every code point of the BMP', () => {
    const units = [];
    for (let u = 1; u < 0x10000; u++) if (u < 0xd800 || u > 0xdfff) units.push(u);
    let text = '';
    for (let k = 0; k < units.length; k += 8192) text += String.fromCharCode(...units.slice(k, k + 8192));
    for (const label of ['shift_jis', 'euc-jp', 'iso-2022-jp', 'euc-kr', 'gbk', 'gb18030', 'big5']) {
      const id = labels.indexOf(label);
      same(`encodeChunk ${label}, every code point`, (m) => m.stream.encodeChunk(new Uint8Array(16), id | (15 << 8), text, new Uint8Array(16)));
    }
  });

  // Long text in each East Asian encoding: its whole repertoire of the BMP
  // between runs of ASCII, then with one code point that the encoder takes
  // by its own steps, or cannot take, at places around the blocks.
  it('the East Asian encoders on long text, with a code point of every kind at places around a block', () => {
    const rng = generator(0xea57);
    for (const label of ['shift_jis', 'euc-jp', 'euc-kr', 'gbk', 'gb18030', 'big5']) {
      const repertoire = [];
      for (let u = 0x80; u < 0x10000; u++) {
        if (u >= 0xd800 && u <= 0xdfff) continue;
        try {
          native.core.encode(String.fromCharCode(u), label);
          repertoire.push(u);
        } catch {
          // no bytes for it in this encoding
        }
      }
      let text = '';
      for (let k = 0; k < repertoire.length; k += 1000) {
        text += String.fromCharCode(...repertoire.slice(k, k + 1000)) + ' abc def. '.slice(0, rng.int(11));
      }
      same(`encode ${label}, its repertoire`, (m) => m.core.encode(text, label));
      const head = text.slice(0, 5000);
      for (const at of [0, 7, 8, 9, 4095, 4996, 4999]) {
        for (const unit of ['\u0000', '\u20ac', '\uD840\uDC0B', '\uD83D\uDE00', '\uD800', '\uDC00', '\uE5E5', '\u0080', '\u00a5', '\uFFFF', '\u3042']) {
          const input = head.slice(0, at) + unit + head.slice(at);
          same(`encode ${label}, U+${unit.codePointAt(0).toString(16)} at ${at}`, (m) => m.core.encode(input, label));
        }
      }
    }
  });

  // A host without Node.js Buffers (a browser) gets strings through
  // TextDecoder and writes text unit by unit where the module's vector
  // loops take UTF-16, else as UTF-8 through TextEncoder.
  it('the same on long text where the host has no Node.js Buffer', () => {
    const file = require.resolve('../../wasm/bindings.js');
    const saved = require.cache[file];
    const buffer = globalThis.Buffer;
    let browserLike;
    try {
      delete require.cache[file];
      delete globalThis.Buffer;
      browserLike = require(file).createBindings(new WebAssembly.Module(fs.readFileSync(require('../../wasm/node.js').WASM_FILE)));
    } finally {
      globalThis.Buffer = buffer;
      require.cache[file] = saved;
    }
    const rng = generator(0xb0b);
    for (const label of ['windows-1252', 'windows-1251', 'iso-8859-8', 'shift_jis', 'euc-kr', 'gbk', 'gb18030', 'big5', 'euc-jp', 'iso-2022-jp', 'utf-8', 'utf-16le']) {
      const id = labels.indexOf(label);
      const bytes = rng.bytes(9000);
      const text = native.stream.decodeWhole(id, bytes).replace(/\uFFFD/g, '') + ' tail \u00e9\u20ac\u3042';
      const ends = ['a'.repeat(63) + '\u00e9', 'a'.repeat(62) + '\u20ac', 'a'.repeat(61) + '\u00e9\u20ac\u00e9', '\u00e9'.repeat(40) + '\u2019'.repeat(30)];
      for (const input of [text, text.slice(0, 100), text + '\uD800', '\uFEFF' + text, ...ends]) {
        const expected = outcome(() => native.core.encode(input, label));
        assert.deepEqual(outcome(() => browserLike.core.encode(input, label)), expected, `encode ${label} ${input.length} units`);
      }
      const encoded = native.core.encode(text.replace(/[^\x00-\x7f]/g, ''), label);
      for (const input of [bytes, encoded]) {
        assert.deepEqual(outcome(() => browserLike.core.decode(input, label)), outcome(() => native.core.decode(input, label)), `decode ${label}`);
      }
    }
  });

  it('fails the same way on labels and arguments it cannot take', () => {
    const bytes = Uint8Array.from([0x41]);
    const values = [undefined, null, 0, -0, 1.5, NaN, true, Symbol('s'), 10n, {}, { a: [1, 'é'] }, [], () => {},
      function named() {}, new Int16Array(1), new BigInt64Array(1), new DataView(new ArrayBuffer(1)), new ArrayBuffer(1),
      Buffer.from('x'), 'no such label', ' UTF-8 ', 'utf-8\0', '\uD800', 'é', 'x'.repeat(100)];
    for (const v of values) {
      const what = typeof v === 'symbol' ? 'symbol' : String(v && v.constructor ? v.constructor.name : v);
      same(`encode text ${what}`, (m) => m.core.encode(v, 'utf-8'));
      same(`encode label ${what}`, (m) => m.core.encode('a', v));
      same(`decode bytes ${what}`, (m) => m.core.decode(v, 'utf-8'));
      same(`decode label ${what}`, (m) => m.core.decode(bytes, v));
      same(`encodeWithBuffer from ${what}`, (m) => m.core.encodeWithBuffer(bytes, v, 'utf-8'));
      same(`encodeWithBuffer to ${what}`, (m) => m.core.encodeWithBuffer(bytes, 'utf-8', v));
    }
    same('no arguments', (m) => m.core.decode());
    same('a toJSON that throws', (m) => m.core.encode('a', { toJSON() { throw new RangeError('no'); } }));
    same('a toJSON that throws a string', (m) => m.core.encode('a', { toJSON() { throw 'no'; } }));
    same('a toJSON that throws an object', (m) => m.core.encode('a', { toJSON() { throw { cause: { x: 1 } }; } }));
  });

  it('the stateful functions, chunk by chunk at random cuts, in every encoding and mode', () => {
    const rng = generator(0xc0ffee);
    for (let id = 0; id < labels.length; id++) {
      for (let round = 0; round < 12; round++) {
        const bytes = rng.bytes(rng.int(300));
        for (let flags = 0; flags < 4; flags++) {
          same(`decodeWhole ${labels[id]} flags ${flags}`, (m) => m.stream.decodeWhole(id | (flags << 8), bytes));
        }
        const fatal = rng.int(2);
        // A stream cut in three, each module with a state of its own.
        const cuts = [rng.int(bytes.length + 1), rng.int(bytes.length + 1)].sort((a, b) => a - b);
        const pieces = [bytes.subarray(0, cuts[0]), bytes.subarray(cuts[0], cuts[1]), bytes.subarray(cuts[1])];
        same(`decodeChunk ${labels[id]} round ${round}`, (m) => {
          const state = new Uint8Array(16);
          return pieces.map((piece, k) => m.stream.decodeChunk(state, id | ((fatal | (k === 2 ? 2 : 0) | (k === 0 ? 4 : 0)) << 8), piece));
        });
        const text = randomText(rng, id);
        const at = rng.int(text.length + 1);
        const html = rng.int(2);
        same(`encodeChunk ${labels[id]} round ${round}`, (m) => {
          const state = new Uint8Array(16);
          const scratch = new Uint8Array(64);
          return [text.slice(0, at), text.slice(at)].map((part, k) => {
            const result = m.stream.encodeChunk(state, id | ((html | 2 | (k === 1 ? 4 : 0) | (k === 0 ? 8 : 0)) << 8), part, scratch);
            return typeof result === 'number' ? Buffer.from(scratch.subarray(0, result)).toString('hex') : result;
          });
        });
        const room = rng.int(2) ? 64 : 8;
        same(`encodeInto ${labels[id]} round ${round}`, (m) => {
          const destination = new Uint8Array(room);
          const result = new Float64Array(3);
          m.stream.encodeInto(id | ((html | 2) << 8), text, destination, result);
          // What a failing call leaves in the destination is not part of
          // what it gives (the caller throws).
          return [...result, result[2] === -1 ? Buffer.from(destination).toString('hex') : ''];
        });
        const to = rng.int(labels.length);
        const flags = fatal | (rng.int(2) ? 2 : 0) | 4;
        same(`transcodeChunk ${labels[id]}→${labels[to]} round ${round}`, (m) => {
          const state = new Uint8Array(32);
          const scratch = new Uint8Array(128);
          return pieces.map((piece, k) => {
            const result = m.stream.transcodeChunk(state, id, to, piece, flags | (k === 2 ? 8 : 0) | (k === 0 ? 16 : 0), scratch);
            return typeof result === 'number' ? Buffer.from(scratch.subarray(0, result)).toString('hex') : result;
          });
        });
      }
    }
  });

  it('detection: the same guesses and confidences, with and without hints', () => {
    const rng = generator(0xd37ec7);
    const samples = [new Uint8Array(0), Uint8Array.from([0xef, 0xbb, 0xbf, 0x41]), Uint8Array.from([0x41, 0, 0x42, 0])];
    for (let id = 0; id < labels.length; id++) {
      // Text of each encoding as its own encoder writes it, and random bytes.
      try {
        samples.push(native.core.encode(native.stream.decodeWhole(id, rng.bytes(200)).replace(/\uFFFD/g, ''), labels[id]));
      } catch {
        // no bytes of this encoding for that text
      }
      samples.push(rng.bytes(rng.int(400)));
    }
    for (const bytes of samples) {
      for (const hint of ['', 'jp', 'ru', 'zh-TW', '\u00e9x', 'x'.repeat(32)]) {
        for (const flags of [0, 1, 2, 3]) {
          same(`detectEncoding flags ${flags} hint ${hint}`, (m) => m.stream.detectEncoding(bytes, flags, hint));
        }
      }
    }
  });

  it('the HTML prescan: the same encoding, source and finality', () => {
    const rng = generator(0x417d1);
    const pages = ['', '<meta charset="shift_jis">', '<!-- <meta charset=gbk> --><meta http-equiv="Content-Type" content="text/html; charset=euc-kr">',
      '<?xml version="1.0" encoding="windows-1251"?>', '<meta charset=', '<html><head><meta charset="utf-16le">', `${' '.repeat(1030)}<meta charset=big5>`];
    const inputs = pages.map((p) => Buffer.from(p, 'latin1'));
    inputs.push(Uint8Array.from([0x3c, 0, 0x3f, 0, 0x78, 0]));
    for (let k = 0; k < 20; k++) inputs.push(Buffer.concat([Buffer.from('<meta charset="'), rng.bytes(rng.int(12)), Buffer.from('">')]));
    for (const bytes of inputs) {
      for (const atEnd of [0, 1]) {
        same(`htmlPrescan ${Buffer.from(bytes).toString('latin1').slice(0, 40)} ${atEnd}`, (m) => m.stream.htmlPrescan(bytes, atEnd));
      }
    }
  });

  it('a transcode of more than one slice, with its failure in the second', () => {
    const big = new Uint8Array(100000).fill(0x41);
    big[70000] = 0x80;
    for (const [from, to] of [[0, 35], [34, 0], [21, 29], [35, 33]]) {
      for (const flags of [0, 1, 2, 3]) {
        same(`transcodeChunk ${labels[from]}→${labels[to]} flags ${flags}`, (m) => {
          const result = m.stream.transcodeChunk(new Uint8Array(32), from, to, big, flags | 8 | 16, new Uint8Array(16));
          return typeof result === 'number' ? result : result instanceof Uint8Array ? Buffer.from(result).toString('hex') : result;
        });
      }
    }
  });
});
