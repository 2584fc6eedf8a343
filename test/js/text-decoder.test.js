'use strict';
// TextDecoder and TextDecoderStream: construction and its conversions, the
// receiver checks, every kind of buffer source, the API's byte order mark
// rule, streaming, fatal errors, and the results where Node's own
// TextDecoder is wrong, checked against the standard's indexes.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { transcode, hex } = require('./support.js');
const { SKIP, index } = require('./standard-data.js');
const ENCODINGS = require('../../lib/labels.json');

const { TextDecoder, TextDecoderStream } = transcode;

// Decodes `bytes` in pieces cut at `cuts`, with { stream: true } for each
// piece and a final call without it.
function decodeInPieces(decoder, bytes, cuts) {
  let text = '';
  let at = 0;
  for (const cut of [...cuts, bytes.length]) {
    if (cut === bytes.length) text += decoder.decode(bytes.subarray(at));
    else text += decoder.decode(bytes.subarray(at, cut), { stream: true });
    at = cut;
  }
  return text;
}

describe('TextDecoder construction', () => {
  it('resolves every label to the encoding whose name, lower-cased, is `encoding`', () => {
    for (const { name, labels } of ENCODINGS) {
      for (const label of labels) {
        if (name === 'replacement') {
          assert.throws(() => new TextDecoder(label), RangeError, label);
        } else {
          assert.equal(new TextDecoder(label).encoding, name.toLowerCase(), label);
        }
      }
    }
  });

  it('takes labels as the standard does: ASCII whitespace trimmed, ASCII letters folded, anything else exact', () => {
    const cases = [
      [undefined, 'utf-8'],
      [' \t\n\f\rLATIN1 \r\n', 'windows-1252'],
      ['Shift_JIS', 'shift_jis'],
      [{ toString: () => 'sjis' }, 'shift_jis'],
    ];
    for (const [label, encoding] of cases) assert.equal(new TextDecoder(label).encoding, encoding);
    // U+212A KELVIN SIGN lower-cases to "k" outside ASCII; U+00A0 is not ASCII whitespace.
    for (const label of ['\u212Aoi8-r', '\u00A0utf-8', 'utf-8\v', '', null, 'replacement', 'iso-2022-kr']) {
      assert.throws(() => new TextDecoder(label), (e) => e instanceof RangeError && e.code === 'ERR_ENCODING_NOT_SUPPORTED', String(label));
    }
    assert.throws(() => new TextDecoder(Symbol('utf-8')), TypeError);
  });

  it('converts the options as a dictionary of booleans', () => {
    const d = new TextDecoder('utf-8', { fatal: 1, ignoreBOM: 'yes' });
    assert.deepEqual([d.fatal, d.ignoreBOM], [true, true]);
    for (const options of [undefined, null, {}, { fatal: 0, ignoreBOM: '' }, () => {}]) {
      const e = new TextDecoder('utf-8', options);
      assert.deepEqual([e.fatal, e.ignoreBOM], [false, false]);
    }
    for (const options of [1, 'fatal', true]) assert.throws(() => new TextDecoder('utf-8', options), TypeError);
    // The options are read before the label is looked up.
    assert.throws(() => new TextDecoder('no-such-label', 1), TypeError);
    assert.throws(() => new TextDecoder('utf-8').decode(undefined, 1), TypeError);
  });

  it('checks the receiver of every getter and method', () => {
    const checks = [
      [TextDecoder, ['encoding', 'fatal', 'ignoreBOM'], ['decode']],
      [TextDecoderStream, ['encoding', 'fatal', 'ignoreBOM', 'readable', 'writable'], []],
    ];
    for (const [klass, getters, methods] of checks) {
      for (const name of getters) {
        const { get, enumerable } = Object.getOwnPropertyDescriptor(klass.prototype, name);
        assert.equal(enumerable, true, name);
        for (const receiver of [{}, null, new (klass === TextDecoder ? TextDecoderStream : TextDecoder)()]) {
          assert.throws(() => get.call(receiver), TypeError, `${klass.name}.${name}`);
        }
      }
      for (const name of methods) assert.throws(() => klass.prototype[name].call({}), TypeError);
      assert.equal(Object.prototype.toString.call(new klass()), `[object ${klass.name}]`);
    }
  });
});

describe('TextDecoder.decode input', () => {
  it('takes every AllowSharedBufferSource, shared memory by a copy', () => {
    const bytes = [0x68, 0x69, 0x21, 0x3f];
    const buffer = new ArrayBuffer(6);
    new Uint8Array(buffer).set(bytes, 1);
    const shared = new SharedArrayBuffer(4);
    new Uint8Array(shared).set(bytes);
    const sources = [
      Buffer.from(bytes), new Uint8Array(bytes), new Uint8Array(buffer, 1, 4), buffer.slice(1, 5), shared,
      new Uint8Array(shared), new DataView(buffer, 1, 4), new Uint16Array(buffer.slice(1, 5)),
      new Int32Array(new Uint8Array(bytes).buffer), new Float32Array(new Uint8Array(bytes).buffer),
      new BigUint64Array(new Uint8Array([...bytes, ...bytes]).buffer), new Uint8ClampedArray(bytes),
      new Int16Array(shared),
    ];
    for (const source of sources) {
      const expected = source instanceof BigUint64Array ? 'hi!?hi!?' : 'hi!?';
      assert.equal(new TextDecoder().decode(source), expected, Object.prototype.toString.call(source));
      const d = new TextDecoder('utf-16le');
      assert.equal(d.decode(source, { stream: true }) + d.decode(), Buffer.from(expected, 'latin1').toString('utf16le'));
    }
    assert.equal(new TextDecoder().decode(), '');
    assert.equal(new TextDecoder().decode(new ArrayBuffer(0)), '');
  });

  it('refuses anything else with a TypeError', () => {
    for (const input of [null, 'hi', 42, [0x68], { length: 1, 0: 0x68 }, new (class Uint8Array {})()]) {
      assert.throws(() => new TextDecoder().decode(input), (e) => e instanceof TypeError && e.code === 'ERR_INVALID_ARG_TYPE');
    }
  });

  it('a detached buffer decodes as empty', () => {
    const buffer = new ArrayBuffer(4);
    structuredClone(buffer, { transfer: [buffer] });
    assert.equal(new TextDecoder().decode(buffer), '');
  });
});

describe('the byte order mark', () => {
  // [label, options, pieces (hex), expected]
  const cases = [
    ['utf-8', {}, ['EF BB BF 68 69'], 'hi'],
    ['utf-8', { ignoreBOM: true }, ['EF BB BF 68 69'], '\uFEFFhi'],
    ['utf-8', {}, ['EF BB BF EF BB BF'], '\uFEFF'],
    ['utf-8', {}, ['EF', 'BB', 'BF 68'], 'h'],
    ['utf-8', {}, ['', 'EF BB', '', 'BF'], ''],
    ['utf-8', {}, ['68 EF BB BF'], 'h\uFEFF'],
    ['utf-16le', {}, ['FF FE 68 00'], 'h'],
    ['utf-16le', {}, ['FF', 'FE', '68', '00'], 'h'],
    ['utf-16be', {}, ['FE FF 00 68'], 'h'],
    // Only the encoding's own mark: another one is text (or malformed), never a switch.
    ['utf-8', {}, ['FF FE 68 00'], '\uFFFD\uFFFDh\u0000'],
    ['utf-16le', {}, ['EF BB BF 00'], '\uBBEF\u00BF'],
    ['utf-16be', {}, ['FF FE 00 68'], '\uFFFEh'],
    ['windows-1252', {}, ['EF BB BF'], 'ï»¿'],
    ['shift_jis', {}, ['EF BB BF'], '\uFFFD\uFF7F'],
  ];
  it('drops only the encoding\'s own mark at the start of the stream, split or not', () => {
    for (const [label, options, pieces, expected] of cases) {
      const d = new TextDecoder(label, options);
      let text = '';
      pieces.forEach((piece, i) => { text += d.decode(hex(piece), { stream: i < pieces.length - 1 }); });
      assert.equal(text, expected, `${label} ${pieces.join(' | ')}`);
      // The decoder is new again after the end of a stream.
      assert.equal(d.decode(hex(pieces.join(' '))), expected, `${label} again, whole`);
    }
  });
});

describe('streaming', () => {
  it('gives the whole input\'s text for any cut, in every encoding and both modes', () => {
    const samples = {
      'utf-8': 'h\u00E9\u20AC\u{1F600}x', 'utf-16le': 'h\u{1F600}\u00E9', 'utf-16be': 'h\u{1F600}\u00E9',
      gb18030: 'a\u4E2D\u00E9\u{20000}\u20AC', big5: 'a\u4E2D\u6587x', 'euc-jp': 'a\u65E5\uFF71\u4E28b',
      'iso-2022-jp': 'a\u65E5\u00A5\uFF71b\u672C', shift_jis: 'a\u65E5\uFF71b', 'euc-kr': 'a\uD55C\uAD6D',
      'x-user-defined': 'a\uF780\uF7FF', 'windows-1252': 'a\u20AC\u00FF',
    };
    for (const [label, text] of Object.entries(samples)) {
      const bytes = label.startsWith('utf-16') ? Buffer.from(text, 'utf16le') : transcode.encode(text, label);
      if (label === 'utf-16be') bytes.swap16();
      // Malformed tails and an incomplete end, in each mode.
      const inputs = [bytes, Buffer.concat([bytes, hex(label === 'utf-16le' || label === 'utf-16be' ? '00 D8 00' : '81 FF 8E')])];
      for (const input of inputs) {
        for (const fatal of [false, true]) {
          let whole;
          try { whole = new TextDecoder(label, { fatal }).decode(input); } catch (e) { whole = e.constructor; }
          for (let a = 0; a <= input.length; a++) {
            for (let b = a; b <= input.length; b += 2) {
              let pieces;
              try { pieces = decodeInPieces(new TextDecoder(label, { fatal }), input, [a, b]); } catch (e) { pieces = e.constructor; }
              assert.equal(pieces, whole, `${label} fatal=${fatal} cut at ${a}, ${b}`);
            }
          }
        }
      }
    }
  });

  it('ends an incomplete sequence at the end of the stream as malformed, and starts anew after it', () => {
    const d = new TextDecoder();
    assert.equal(d.decode(hex('E2 82'), { stream: true }), '');
    assert.equal(d.decode(), '\uFFFD');
    assert.equal(d.decode(hex('AC')), '\uFFFD');
    const f = new TextDecoder('utf-8', { fatal: true });
    assert.equal(f.decode(hex('E2 82'), { stream: true }), '');
    assert.throws(() => f.decode(), (e) => e instanceof TypeError && e.code === 'ERR_ENCODING_INVALID_ENCODED_DATA');
    assert.equal(f.decode(hex('E2 82 AC')), '\u20AC');
    // A call without `stream` after streamed pieces ends that stream.
    const g = new TextDecoder('iso-2022-jp');
    assert.equal(g.decode(hex('1B 24 42 46'), { stream: true }), '');
    assert.equal(g.decode(hex('7C')), '\u65E5');
    assert.equal(g.decode(hex('46 7C')), 'F|');
  });

  it('throws a TypeError for malformed input in fatal mode', () => {
    const cases = [['utf-8', 'FF'], ['shift_jis', '82'], ['utf-16le', '00 DC'], ['gb18030', '81 30 81'], ['iso-2022-jp', '1B 28 41'], ['euc-kr', 'C8 41']];
    for (const [label, bytes] of cases) {
      assert.throws(() => new TextDecoder(label, { fatal: true }).decode(hex(bytes)),
        (e) => e instanceof TypeError && e.code === 'ERR_ENCODING_INVALID_ENCODED_DATA' && e.message.includes(label), label);
      assert.ok(new TextDecoder(label).decode(hex(bytes)).includes('\uFFFD'), label);
    }
  });
});

describe('results where Node\'s own TextDecoder differs', () => {
  it('decodes these as the standard says', () => {
    const cases = [
      ['windows-1252', '80 81 8D 9F', '\u20AC\u0081\u008D\u0178'],
      ['iso-8859-16', 'A1 A4 BD FF', '\u0104\u20AC\u0153\u00FF'],
      ['x-user-defined', '41 80 FF', 'A\uF780\uF7FF'],
      ['gbk', '81 30 81 30', '\u0080'],
      ['gb18030', '84 31 A4 39 90 30 81 30 A2 E3', '\uFFFF\u{10000}\u20AC'],
      ['gb18030', '80 FF', '\u20AC\uFFFD'],
      ['big5', '88 62 88 64', '\u00CA\u0304\u00CA\u030C'],
      ['big5', '87 40', '\u43F0'],
      ['euc-jp', '8F A2 AF A1 C0', '\u02D8\uFF3C'],
      ['iso-2022-jp', '1B 24 42 24 22 1B 28 49 31 1B 28 42 41', '\u3042\uFF71A'],
      ['iso-2022-jp', '1B 24 42 1B 28 42', '\uFFFD'],
      ['shift_jis', '80 A0 FD', '\u0080\uFFFD\uFFFD'],
      ['koi8-u', 'AE BE', '\u045E\u040E'],
      ['iso-8859-8-i', 'E0', '\u05D0'],
    ];
    for (const [label, bytes, expected] of cases) {
      assert.equal(new TextDecoder(label).decode(hex(bytes)), expected, `${label} ${bytes}`);
    }
  });

  it('decodes every byte of every single-byte encoding as its index says', { skip: SKIP }, () => {
    for (const { name } of ENCODINGS) {
      const table = index(name.toLowerCase());
      if (!table || table.length !== 128) continue;
      const upper = Uint8Array.from({ length: 128 }, (_, i) => 0x80 + i);
      const expected = table.map((cp) => (cp === null ? '\uFFFD' : String.fromCodePoint(cp))).join('');
      assert.equal(new TextDecoder(name).decode(upper), expected, name);
      const d = new TextDecoder(name, { fatal: true });
      table.forEach((cp, i) => {
        if (cp === null) assert.throws(() => d.decode(upper.subarray(i, i + 1)), TypeError, `${name} ${0x80 + i}`);
      });
    }
  });

  it('decodes every pointer of the East Asian indexes as the standard\'s decoders do', { skip: SKIP }, () => {
    // [label, index, pointer -> bytes]
    const cases = [
      ['gbk', 'gb18030', (p) => { const t = p % 190; return [Math.floor(p / 190) + 0x81, t + (t < 0x3f ? 0x40 : 0x41)]; }],
      ['euc-kr', 'euc-kr', (p) => [Math.floor(p / 190) + 0x81, (p % 190) + 0x41]],
      ['big5', 'big5', (p) => { const t = p % 157; return [Math.floor(p / 157) + 0x81, t + (t < 0x3f ? 0x40 : 0x62)]; }],
      ['euc-jp', 'jis0208', (p) => [Math.floor(p / 94) + 0xa1, (p % 94) + 0xa1]],
      ['shift_jis', 'jis0208', (p) => { const l = Math.floor(p / 188); const t = p % 188; return [l + (l < 0x1f ? 0x81 : 0xc1), t + (t < 0x3f ? 0x40 : 0x41)]; }],
    ];
    for (const [label, name, bytesOf] of cases) {
      const table = index(name);
      const bytes = [];
      const expected = [];
      table.forEach((cp, p) => {
        if (cp === null || (label === 'euc-jp' && p >= 94 * 94)) return;
        // The four Big5 pointers that decode to two code points are checked above.
        if (label === 'big5' && [1133, 1135, 1164, 1166].includes(p)) return;
        bytes.push(...bytesOf(p), 0x41);
        expected.push(String.fromCodePoint(cp), 'A');
      });
      const input = Uint8Array.from(bytes);
      const text = expected.join('');
      assert.equal(new TextDecoder(label, { fatal: true }).decode(input), text, label);
      // And the same, streamed in uneven pieces.
      const d = new TextDecoder(label, { fatal: true });
      let streamed = '';
      for (let at = 0; at < input.length; at += 4093) streamed += d.decode(input.subarray(at, at + 4093), { stream: true });
      assert.equal(streamed + d.decode(), text, `${label} streamed`);
    }
  });

  it('agrees with Node\'s TextDecoder on UTF-8, where it is right, for random input in random pieces', () => {
    const NodeTextDecoder = globalThis.TextDecoder;
    let seed = 12345;
    const random = (n) => { seed = (seed * 1103515245 + 12345) >>> 0; return seed % n; };
    const alphabet = [0x41, 0x7f, 0x80, 0xbf, 0xc2, 0xdf, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0xa0, 0x9f, 0x90];
    for (let round = 0; round < 300; round++) {
      const input = Uint8Array.from({ length: random(40) }, () => alphabet[random(alphabet.length)]);
      const cuts = [random(input.length + 1), random(input.length + 1)].sort((a, b) => a - b);
      for (const fatal of [false, true]) {
        let expected;
        try { expected = new NodeTextDecoder('utf-8', { fatal }).decode(input); } catch { expected = TypeError; }
        let actual;
        try { actual = decodeInPieces(new TextDecoder('utf-8', { fatal }), input, cuts); } catch (e) { actual = e.constructor; }
        assert.equal(actual, expected, `${Buffer.from(input).toString('hex')} cut at ${cuts}`);
      }
    }
  });
});

describe('TextDecoderStream', () => {
  async function run(stream, chunks) {
    const writer = stream.writable.getWriter();
    const reading = (async () => { const out = []; for await (const c of stream.readable) out.push(c); return out; })();
    for (const chunk of chunks) writer.write(chunk).catch(() => {});
    writer.close().catch(() => {});
    return reading;
  }

  it('decodes chunks, carrying sequences over their boundaries, and drops the mark once', async () => {
    const out = await run(new TextDecoderStream('shift_jis'), [hex('82'), hex('A0 93'), new Uint8Array(0), hex('FA 41'), hex('82')]);
    assert.deepEqual(out, ['\u3042', '\u65E5A', '\uFFFD']);
    assert.deepEqual(await run(new TextDecoderStream(), [hex('EF BB'), hex('BF EF BB BF'), new DataView(Uint8Array.of(0x68).buffer)]),
      ['\uFEFF', 'h']);
  });

  it('errors both sides with a TypeError on a chunk that is no buffer source, and on malformed input in fatal mode', async () => {
    for (const [stream, chunks] of [[new TextDecoderStream(), ['text']], [new TextDecoderStream('utf-8', { fatal: true }), [hex('41 FF')]],
      [new TextDecoderStream('utf-8', { fatal: true }), [hex('E2 82')]]]) {
      const writer = stream.writable.getWriter();
      const read = stream.readable.getReader().read();
      const writes = chunks.map((c) => writer.write(c));
      const closed = writer.close();
      await assert.rejects(Promise.all([...writes, closed]), TypeError);
      await assert.rejects(read, TypeError);
    }
  });
});
