'use strict';
// The Node.js streams: results equal to the whole-input functions for any
// chunking, byte order marks split over chunks, errors that say where,
// backpressure, and bad chunks.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { transcode, hex, runStream: run, pieces } = require('./support.js');

const { createDecodeStream, createEncodeStream, createTranscodeStream, encode, decode, encodeWithBuffer } = transcode;

const SAMPLES = [
  ['shift_jis', 'a\u65E5\u672C\uFF71\u8A9Eb'],
  ['gb18030', '\u4E2D\u{20000}x\u20AC'],
  ['iso-2022-jp', 'a\u65E5\u00A5\uFF71b\u672C'],
  ['big5', '\u4E2D\u6587z'],
  ['utf-8', 'h\u00E9\u{1F600}'],
  ['windows-1252', 'caf\u00E9 \u20AC'],
];

describe('createDecodeStream', () => {
  it('gives decode()\'s text for every cut of the input into three chunks', async () => {
    for (const [label, text] of SAMPLES) {
      const bytes = encode(text, label);
      for (let a = 0; a <= bytes.length; a++) {
        for (let b = a; b <= bytes.length; b += 3) {
          const out = await run(createDecodeStream(label), pieces(bytes, [a, b]));
          assert.ok(out.every((s) => typeof s === 'string'));
          assert.equal(out.join(''), decode(bytes, label), `${label} cut at ${a}, ${b}`);
        }
      }
    }
  });

  it('honours a byte order mark as decode() does, split over chunks or not', async () => {
    const cases = [
      ['latin1', ['EF', 'BB', 'BF 68 C3 A9'], 'h\u00E9'],
      ['latin1', ['FF', 'FE 68 00'], 'h'],
      ['shift_jis', ['FE FF 00 68'], 'h'],
      ['latin1', ['EF', 'BB'], '\u00EF\u00BB'],
      ['latin1', ['EF 41'], '\u00EFA'],
      ['utf-8', [''], ''],
    ];
    for (const [label, chunks, expected] of cases) {
      assert.equal((await run(createDecodeStream(label), chunks.map(hex))).join(''), expected, chunks.join(' | '));
    }
  });

  it('ends with an error carrying the byte offset of malformed input, counted over all chunks and the mark', async () => {
    const cases = [
      ['utf-8', ['41 42', '43 FF'], 3],
      ['utf-8', ['EF BB BF 41', 'E2 82'], 4],
      ['shift_jis', ['82 A0 82'], 2],
      ['shift_jis', ['82', 'A0 82', ''], 2],
      ['gb18030', ['81 30 81'], 0],
    ];
    for (const [label, chunks, byteOffset] of cases) {
      await assert.rejects(run(createDecodeStream(label), chunks.map(hex)), (e) => {
        assert.ok(e instanceof TypeError);
        assert.deepEqual([e.code, e.byteOffset, e.encoding], ['ERR_ENCODING_INVALID_ENCODED_DATA', byteOffset, label]);
        assert.equal(e.message, `malformed ${label} input at byte ${byteOffset}`);
        return true;
      }, chunks.join(' | '));
    }
    const out = await run(createDecodeStream('utf-8', { errorMode: 'replacement' }), [hex('41 FF E2'), hex('82')]);
    assert.equal(out.join(''), 'A\uFFFD\uFFFD');
  });
});

describe('createEncodeStream', () => {
  it('gives encode()\'s bytes for every cut of the text, pairs split included', async () => {
    for (const [label, text] of SAMPLES) {
      for (let a = 0; a <= text.length; a++) {
        const out = await run(createEncodeStream(label), pieces(text, [a]));
        assert.equal(Buffer.concat(out).toString('hex'), encode(text, label).toString('hex'), `${label} cut at ${a}`);
      }
    }
  });

  it('ends with an error naming the character and its index, or writes references in html mode', async () => {
    await assert.rejects(run(createEncodeStream('windows-1252'), ['ab', 'c\uD83D', '\uDE00']), (e) => {
      assert.deepEqual([e.code, e.codePoint, e.index, e.message], ['ERR_ENCODING_UNMAPPABLE', 0x1f600, 3, 'U+1F600 at index 3 cannot be encoded in windows-1252']);
      return true;
    });
    const out = await run(createEncodeStream('windows-1252', { errorMode: 'html' }), ['a\u2713']);
    assert.equal(Buffer.concat(out).toString(), 'a&#10003;');
    const utf16 = await run(createEncodeStream('utf-16be', { bom: true }), ['a', '\u00E9']);
    assert.equal(Buffer.concat(utf16).toString('hex'), 'feff006100e9');
    await assert.rejects(run(createEncodeStream('utf-8'), [Buffer.from('a')]), (e) => e.code === 'ERR_INVALID_ARG_TYPE');
    assert.throws(() => createEncodeStream('replacement'), RangeError);
    assert.throws(() => createEncodeStream('utf-8', { errorMode: 'replacement' }), TypeError);
  });
});

describe('createTranscodeStream', () => {
  it('gives encodeWithBuffer()\'s bytes for every cut of the input, a mark included', async () => {
    const inputs = [
      ['shift_jis', 'euc-jp', encode('a\u65E5\u672C\uFF71b', 'shift_jis')],
      ['iso-2022-jp', 'utf-8', encode('a\u65E5\u00A5b\u672C', 'iso-2022-jp')],
      ['gb18030', 'big5', encode('\u4E2D\u6587z', 'gb18030')],
      ['latin1', 'shift_jis', Buffer.concat([hex('EF BB BF'), encode('\u65E5\u00E9', 'utf-8')]).subarray(0, 6)],
      ['utf-16le', 'gb18030', Buffer.from('\u4E2D\u{20000}', 'utf16le')],
      // Into UTF-8, runs up to a byte below 0x30 take the converter's one-pass way.
      ['shift_jis', 'utf-8', Buffer.concat([encode('a \u65E5 \u672C\n', 'shift_jis'), hex('82 0A 81'), encode(' \uFF71', 'shift_jis')])],
      ['gb18030', 'utf-8', Buffer.concat([encode('\u4E2D \u{20000} ', 'gb18030'), hex('81 30 20 84')])],
      ['windows-874', 'utf-8', hex('41 20 DB 20 A1 0A FF 20')],
    ];
    for (const [from, to, bytes] of inputs) {
      const expected = encodeWithBuffer(bytes, from, to).toString('hex');
      for (let a = 0; a <= bytes.length; a++) {
        for (let b = a; b <= bytes.length; b += 2) {
          const out = await run(createTranscodeStream(from, to, { decodeErrorMode: 'replacement' }), pieces(bytes, [a, b]));
          assert.equal(Buffer.concat(out).toString('hex'), expected, `${from} to ${to} cut at ${a}, ${b}`);
        }
      }
    }
  });

  it('converts between labels of one encoding too, repairing or refusing malformed input', async () => {
    const out = await run(createTranscodeStream('utf-8', 'utf8', { decodeErrorMode: 'replacement' }), [hex('41 FF E2'), hex('82')]);
    assert.equal(Buffer.concat(out).toString('hex'), '41efbfbdefbfbd');
    await assert.rejects(run(createTranscodeStream('utf-8', 'utf8'), [hex('41 FF')]), (e) => e.byteOffset === 1);
  });

  it('writes UTF-16 for a UTF-16 target, a mark when asked', async () => {
    const out = await run(createTranscodeStream('shift_jis', 'utf-16le', { bom: true }), [hex('82'), hex('A0 41')]);
    assert.equal(Buffer.concat(out).toString('hex'), 'fffe42304100');
  });

  it('ends with errors that say where in the input', async () => {
    for (const chunks of [['41 20 42 20 82 0A 43'], ['41 20', '42 20 82 0A 43 20'], ['41 20 42 20 82']]) {
      await assert.rejects(run(createTranscodeStream('shift_jis', 'utf-8'), chunks.map(hex)), (e) => e.byteOffset === 4, chunks.join(' | '));
    }
    await assert.rejects(run(createTranscodeStream('shift_jis', 'utf-8'), [hex('41 82 A0'), hex('82')]), (e) =>
      e.code === 'ERR_ENCODING_INVALID_ENCODED_DATA' && e.byteOffset === 3 && e.message === 'malformed shift_jis input at byte 3');
    await assert.rejects(run(createTranscodeStream('utf-8', 'windows-1252'), [hex('EF BB BF 41 E2'), hex('9C 93')]), (e) => {
      assert.deepEqual([e.code, e.codePoint, e.byteOffset, e.message],
        ['ERR_ENCODING_UNMAPPABLE', 0x2713, 4, 'U+2713 at byte 4 cannot be encoded in windows-1252']);
      return true;
    });
    // A character far into a long chunk, past the first slice the converter takes.
    const long = Buffer.concat([Buffer.alloc(100000, 0x61), hex('E2 9C 93')]);
    await assert.rejects(run(createTranscodeStream('utf-8', 'latin1'), [long]), (e) => e.byteOffset === 100000);
    const html = await run(createTranscodeStream('utf-8', 'latin1', { encodeErrorMode: 'html' }), [hex('E2 9C'), hex('93')]);
    assert.equal(Buffer.concat(html).toString(), '&#10003;');
    assert.throws(() => createTranscodeStream('utf-8', 'replacement'), RangeError);
    assert.throws(() => createTranscodeStream('no-such', 'utf-8'), RangeError);
  });

  it('converts a large input in 64 KiB chunks as one call does', async () => {
    const text = 'ab\u65E5\u672C\u8A9E\uFF71\u3042c'.repeat(40000);
    const bytes = encode(text, 'shift_jis');
    const chunks = [];
    for (let at = 0; at < bytes.length; at += 65536) chunks.push(bytes.subarray(at, at + 65536));
    const out = await run(createTranscodeStream('shift_jis', 'utf-8'), chunks);
    assert.ok(Buffer.concat(out).equals(Buffer.from(text)));
    assert.equal((await run(createDecodeStream('shift_jis'), chunks)).join(''), text);
  });
});

describe('backpressure', () => {
  it('stops taking input while the output is not read', async () => {
    const stream = createTranscodeStream('latin1', 'utf-8', { highWaterMark: 1024 });
    const chunk = Buffer.alloc(1024, 0xe9);
    let accepted = 0;
    while (stream.write(chunk) && accepted < 1000) accepted++;
    assert.ok(accepted < 10, `${accepted} chunks were taken with nobody reading`);
    const drained = new Promise((resolve) => stream.once('drain', resolve));
    stream.resume();
    await drained;
    stream.destroy();
  });
});
