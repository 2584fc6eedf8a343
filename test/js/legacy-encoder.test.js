'use strict';
// The encoders for every encoding and TextEncoder: their bytes against the
// package's encode() and the standard's indexes, the two error modes, the
// stream option (held surrogates, ISO-2022-JP's return to ASCII), UTF-16 as
// UTF-16, encodeInto's partial writes, and the two TransformStreams.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { transcode, hex } = require('./support.js');
const { SKIP, index } = require('./standard-data.js');
const ENCODINGS = require('../../lib/labels.json');

const { LegacyTextEncoder, LegacyTextEncoderStream, TextEncoder, TextEncoderStream, encode, decode } = transcode;
const show = (b) => Buffer.from(b).toString('hex').toUpperCase().replace(/(..)(?!$)/g, '$1 ');

// Text with something for every encoding: ASCII, Latin-1, CJK, a pair.
const SAMPLE = 'a\u00E9\u20AC\u65E5\uFF71\uD55C\u4E2D\u00CA\u{20000}\u{1F600}z';

// Encodes `text` cut at `cuts`: every piece but the last with { stream: true }.
function encodeInPieces(encoder, text, cuts) {
  const bounds = [0, ...cuts, text.length];
  const parts = [];
  for (let i = 1; i < bounds.length; i++) {
    parts.push(encoder.encode(text.slice(bounds[i - 1], bounds[i]), { stream: i < bounds.length - 1 }));
  }
  return Buffer.concat(parts);
}

describe('LegacyTextEncoder', () => {
  it('writes what encode() writes, in html mode, for every encoding but UTF-16, whole and cut anywhere', () => {
    for (const { name } of ENCODINGS) {
      if (name === 'replacement' || name.startsWith('UTF-16')) continue;
      const expected = Buffer.from(encode(SAMPLE.replace(/[^\0-\x7f]/gu, (c) => {
        try { encode(c, name); return c; } catch { return `&#${c.codePointAt(0)};`; }
      }), name));
      const encoder = new LegacyTextEncoder(name, { errorMode: 'html' });
      assert.equal(show(encoder.encode(SAMPLE)), show(expected), name);
      for (let cut = 0; cut <= SAMPLE.length; cut++) {
        assert.equal(show(encodeInPieces(encoder, SAMPLE, [cut])), show(expected), `${name} cut at ${cut}`);
      }
      assert.equal(Object.getPrototypeOf(encoder.encode(SAMPLE)), Uint8Array.prototype);
      assert.equal(Object.getPrototypeOf(encoder.encode(SAMPLE.repeat(4000))), Uint8Array.prototype);
    }
  });

  it('round-trips every code point of the single-byte indexes and refuses the rest in fatal mode', { skip: SKIP }, () => {
    for (const { name } of ENCODINGS) {
      const table = index(name.toLowerCase());
      if (!table || table.length !== 128) continue;
      const encoder = new LegacyTextEncoder(name);
      const mapped = table.filter((cp) => cp !== null).map((cp) => String.fromCodePoint(cp)).join('');
      assert.equal(decode(encoder.encode(mapped), name), mapped, name);
      const missing = [...'\u0100\u2713\u{1F600}'].find((c) => !mapped.includes(c) && c.codePointAt(0) > 0x7f);
      assert.throws(() => encoder.encode(`ab${missing}`), (e) => e.index === 2 && e.codePoint === missing.codePointAt(0), name);
    }
  });

  it('names the character and its index in the stream in fatal mode', () => {
    const encoder = new LegacyTextEncoder('windows-1252');
    assert.equal(encoder.errorMode, 'fatal');
    assert.equal(show(encoder.encode('ab', { stream: true })), '61 62');
    assert.throws(() => encoder.encode('c\u2713', { stream: true }), (e) => {
      assert.ok(e instanceof TypeError);
      assert.equal(e.message, 'U+2713 at index 3 cannot be encoded in windows-1252');
      assert.deepEqual([e.code, e.codePoint, e.index, e.encoding], ['ERR_ENCODING_UNMAPPABLE', 0x2713, 3, 'windows-1252']);
      return true;
    });
    // The error ended that stream: the next one counts from 0.
    assert.throws(() => encoder.encode('\u{1F600}'), (e) => e.index === 0 && e.message.startsWith('U+1F600 at index 0'));
    // A pair split between chunks is one character, at the index of its high surrogate.
    assert.equal(show(encoder.encode('x\uD83D', { stream: true })), '78');
    assert.throws(() => encoder.encode('\uDE00'), (e) => e.codePoint === 0x1f600 && e.index === 1);
    // A lone surrogate is U+FFFD, which windows-1252 has not either.
    assert.throws(() => encoder.encode('a\uDC00'), (e) => e.codePoint === 0xfffd && e.index === 1);
  });

  it('writes numeric character references in html mode', () => {
    const cases = [
      ['windows-1252', 'a\u2713\u{1F600}', '61 26 23 31 30 30 30 33 3B 26 23 31 32 38 35 31 32 3B'],
      ['shift_jis', '\uD55C', '26 23 35 34 36 32 30 3B'],
      ['iso-2022-jp', '\u65E5\uD55C', '1B 24 42 46 7C 1B 28 42 26 23 35 34 36 32 30 3B'],
      ['euc-kr', '\uD83D', '26 23 36 35 35 33 33 3B'],
    ];
    for (const [label, text, bytes] of cases) {
      assert.equal(show(new LegacyTextEncoder(label, { errorMode: 'html' }).encode(text)), bytes, label);
    }
  });

  it('returns ISO-2022-JP to ASCII only at the end of the stream', () => {
    const encoder = new LegacyTextEncoder('iso-2022-jp');
    assert.equal(show(encoder.encode('\u65E5', { stream: true })), '1B 24 42 46 7C');
    assert.equal(show(encoder.encode('\u672C', { stream: true })), '4B 5C');
    assert.equal(show(encoder.encode('')), '1B 28 42');
    assert.equal(show(encoder.encode('\u00A5a')), '1B 28 4A 5C 61 1B 28 42');
    assert.equal(show(encoder.encode('a')), '61');
  });

  it('holds a high surrogate at the end of a chunk, and ends a held one as U+FFFD', () => {
    const encoder = new LegacyTextEncoder('gb18030');
    assert.equal(show(encoder.encode('\uD840', { stream: true })), '');
    assert.equal(show(encoder.encode('\uDC00', { stream: true })), '95 32 82 36');
    assert.equal(show(encoder.encode('\uD840', { stream: true })), '');
    assert.equal(show(encoder.encode()), '84 31 A4 37');
    assert.equal(show(new LegacyTextEncoder('utf-8').encode('\uD800a')), 'EF BF BD 61');
  });

  it('writes UTF-16 for the UTF-16 labels, with a byte order mark in UTF-8 and UTF-16 when asked', () => {
    const cases = [
      ['utf-16le', {}, 'a\u{1F600}\uDC00', '61 00 3D D8 00 DE FD FF'],
      ['utf-16be', {}, 'a\u{1F600}', '00 61 D8 3D DE 00'],
      ['utf-16', { bom: true }, 'a', 'FF FE 61 00'],
      ['unicodefffe', { bom: true }, 'a', 'FE FF 00 61'],
      ['utf-8', { bom: true }, 'a', 'EF BB BF 61'],
      ['utf-8', { bom: true }, '', 'EF BB BF'],
      ['utf-8', { bom: false }, 'a', '61'],
    ];
    for (const [label, options, text, bytes] of cases) {
      const encoder = new LegacyTextEncoder(label, options);
      assert.equal(show(encoder.encode(text)), bytes, label);
      assert.equal(show(encodeInPieces(encoder, text, [0, 1, 1])), bytes, `${label} in pieces`);
    }
    assert.equal(new LegacyTextEncoder('utf-16').encoding, 'utf-16le');
  });

  it('refuses a byte order mark in an encoding that has none, in every encoder and stream', () => {
    const { createEncodeStream, createTranscodeStream } = transcode;
    const makers = [
      (label) => new LegacyTextEncoder(label, { bom: true }),
      (label) => new LegacyTextEncoderStream(label, { bom: true }),
      (label) => createEncodeStream(label, { bom: true }),
      (label) => createTranscodeStream('utf-8', label, { bom: true }),
    ];
    for (const make of makers) {
      for (const label of ['shift_jis', 'gb18030', 'windows-1252', 'x-user-defined']) {
        assert.throws(() => make(label), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE', message: /"options\.bom".*no byte order mark/ }, label);
      }
      assert.doesNotThrow(() => make('utf-8'));
      assert.doesNotThrow(() => make('utf-16be'));
    }
  });

  it('refuses unknown labels and the replacement encoding with a RangeError, and bad options with a TypeError', () => {
    for (const label of ['no-such', 'replacement', 'iso-2022-kr', 'csiso2022kr']) {
      assert.throws(() => new LegacyTextEncoder(label), RangeError, label);
    }
    assert.throws(() => new LegacyTextEncoder('hz-gb-2312'), /target: replacement only decodes/);
    assert.throws(() => new LegacyTextEncoder('utf-8', { errorMode: 'replacement' }), TypeError);
    assert.throws(() => new LegacyTextEncoder('utf-8', 'html'), TypeError);
    assert.throws(() => LegacyTextEncoder.prototype.encode.call(new TextEncoder(), 'a'), TypeError);
  });

  it('encodeInto writes whole characters that fit, ISO-2022-JP\'s final escape included', () => {
    // [label, options, text, room, read, bytes]
    const cases = [
      ['shift_jis', {}, 'a\u65E5b', 2, 1, '61'],
      ['shift_jis', {}, 'a\u65E5b', 3, 2, '61 93 FA'],
      ['shift_jis', {}, 'a\u65E5b', 10, 3, '61 93 FA 62'],
      ['iso-2022-jp', {}, 'a\u65E5b', 7, 1, '61'],
      ['iso-2022-jp', {}, 'a\u65E5b', 8, 1, '61'],
      ['iso-2022-jp', {}, 'a\u65E5b', 9, 2, '61 1B 24 42 46 7C 1B 28 42'],
      ['gb18030', {}, 'x\u{20000}', 4, 1, '78'],
      ['windows-1252', { errorMode: 'html' }, 'a\u2713', 5, 1, '61'],
      ['utf-16le', { bom: true }, 'ab', 5, 1, 'FF FE 61 00'],
      ['utf-16le', { bom: true }, 'ab', 1, 0, ''],
      ['shift_jis', {}, 'a', 0, 0, ''],
      ['shift_jis', {}, '', 0, 0, ''],
    ];
    for (const [label, options, text, room, read, bytes] of cases) {
      const destination = new Uint8Array(room);
      const result = new LegacyTextEncoder(label, options).encodeInto(text, destination);
      assert.equal(result.read, read, `${label} ${room}: read`);
      assert.equal(show(destination.subarray(0, result.written)), bytes, `${label} ${room}`);
    }
    // A character it cannot encode is reported only when it would be reached.
    const encoder = new LegacyTextEncoder('windows-1252');
    assert.deepEqual(encoder.encodeInto('ab\u2713', new Uint8Array(1)), { read: 1, written: 1 });
    assert.throws(() => encoder.encodeInto('ab\u2713', new Uint8Array(2)), (e) => e.index === 2);
    assert.throws(() => encoder.encodeInto('a', [0]), TypeError);
    const shared = new Uint8Array(new SharedArrayBuffer(4));
    assert.deepEqual(encoder.encodeInto('\u00E9t\u00E9', shared), { read: 3, written: 3 });
  });
});

describe('LegacyTextEncoderStream', () => {
  it('encodes string chunks, carrying a pair and ISO-2022-JP\'s state over boundaries', async () => {
    const stream = new LegacyTextEncoderStream('iso-2022-jp', { errorMode: 'html' });
    const writer = stream.writable.getWriter();
    for (const chunk of ['a\u65E5', '\uD83D', '\uDE00\u672C', 42]) writer.write(chunk);
    writer.close();
    const parts = [];
    for await (const part of stream.readable) parts.push(...part);
    assert.equal(show(parts), show(Buffer.concat([hex('61 1B 24 42 46 7C 1B 28 42'), Buffer.from('&#128512;'), hex('1B 24 42 4B 5C 1B 28 42 34 32')])));
  });

  it('errors both sides on an unmappable character in fatal mode', async () => {
    const stream = new LegacyTextEncoderStream('latin1');
    const writer = stream.writable.getWriter();
    const read = stream.readable.getReader().read();
    await assert.rejects(writer.write('\u2713'), (e) => e.codePoint === 0x2713);
    await assert.rejects(read, TypeError);
  });
});

describe('TextEncoder and TextEncoderStream', () => {
  it('TextEncoder writes UTF-8 as the standard says, lone surrogates as U+FFFD', () => {
    const encoder = new TextEncoder();
    assert.equal(encoder.encoding, 'utf-8');
    assert.equal(show(encoder.encode('a\uD800\u{1F600}\uDC00')), '61 EF BF BD F0 9F 98 80 EF BF BD');
    assert.equal(show(encoder.encode()), '');
    assert.equal(show(encoder.encode(null)), '6E 75 6C 6C');
    assert.equal(Object.getPrototypeOf(encoder.encode('a')), Uint8Array.prototype);
    assert.deepEqual(encoder.encodeInto('a\u{1F600}b', new Uint8Array(4)), { read: 1, written: 1 });
    assert.deepEqual(encoder.encodeInto('a\u{1F600}b', new Uint8Array(5)), { read: 3, written: 5 });
    assert.throws(() => encoder.encodeInto('a', new Uint16Array(4)), TypeError);
    assert.throws(() => TextEncoder.prototype.encode.call({}), TypeError);
    assert.throws(() => Object.getOwnPropertyDescriptor(TextEncoder.prototype, 'encoding').get.call({}), TypeError);
  });

  it('TextEncoderStream joins a pair split between chunks and ends a lone high surrogate as U+FFFD', async () => {
    const stream = new TextEncoderStream();
    const writer = stream.writable.getWriter();
    for (const chunk of ['a\uD83D', '', '\uDE00', '\uD800', 'b\uD800']) writer.write(chunk);
    writer.close();
    const parts = [];
    for await (const part of stream.readable) parts.push(show(part));
    assert.deepEqual(parts, ['61', 'F0 9F 98 80', 'EF BF BD 62', 'EF BF BD']);
  });
});
