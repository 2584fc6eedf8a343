'use strict';
// Byte order marks cut at every point, through every API that honours one:
// the sniffing of decode(), encodeWithBuffer(), the decoding and transcoding
// streams and the HTML decision (a mark overrides the label), and
// TextDecoder's rule (its own encoding's mark at the start is dropped, and
// nothing else). Each chunked answer must be the whole input's.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { transcode, hex, runStream: run, pieces } = require('./support.js');

const { decode, encodeWithBuffer, createDecodeStream, createTranscodeStream, TextDecoder, canonicalName } = transcode;

// Every way of cutting the input into three chunks, empty ones included.
function* everyCut(input) {
  for (let a = 0; a <= input.length; a++) {
    for (let b = a; b <= input.length; b++) yield [a, b];
  }
}

describe('byte order mark sniffing', () => {
  // [label, bytes, text]: the mark's encoding wins over the label.
  const cases = [
    ['latin1', 'EF BB BF 68 C3 A9', 'h\u00E9'],
    ['latin1', 'FF FE 68 00 E9 00', 'h\u00E9'],
    ['utf-16le', 'FE FF 00 68', 'h'],
    ['iso-2022-kr', 'EF BB BF 41', 'A'],
    // Only the first mark goes; the second is text.
    ['utf-8', 'EF BB BF EF BB BF 41', '\uFEFFA'],
    ['utf-16be', 'FF FE FF FE 41 00', '\uFEFFA'],
    // Starts of a mark that end, or go on as something else, are text.
    ['latin1', 'EF BB', '\u00EF\u00BB'],
    ['latin1', 'EF BB 41', '\u00EF\u00BBA'],
    ['latin1', 'FE', '\u00FE'],
    ['latin1', 'FF 41', '\u00FFA'],
    ['latin1', '', ''],
  ];

  it('decode() and encodeWithBuffer() read the whole input so', () => {
    for (const [label, bytes, text] of cases) {
      assert.equal(decode(hex(bytes), label), text, `${label} ${bytes}`);
      // Into UTF-8, with a label of another encoding than the source's
      // (utf-16le writes UTF-8 too): the same encoding twice would give
      // the input back as it is, mark and all.
      const target = canonicalName(label) === 'utf-8' ? 'utf-16le' : 'utf-8';
      assert.equal(encodeWithBuffer(hex(bytes), label, target).toString('utf8'), text, `${label} ${bytes}`);
    }
  });

  it('the decoding and transcoding streams give the same for every cut into three chunks', async () => {
    for (const [label, bytes, text] of cases) {
      const input = hex(bytes);
      for (const cut of everyCut(input)) {
        const where = `${label} ${bytes} cut at ${cut}`;
        assert.equal((await run(createDecodeStream(label), pieces(input, cut))).join(''), text, where);
        assert.equal(Buffer.concat(await run(createTranscodeStream(label, 'utf-8'), pieces(input, cut))).toString('utf8'), text, where);
      }
    }
  });

  it('the HTML decision takes a mark over a transport label and a meta, for every cut', async () => {
    const input = Buffer.concat([hex('FF FE'), Buffer.from('<meta charset="big5">\u00E9', 'utf16le')]);
    for (const cut of everyCut(input.subarray(0, 6))) {
      const stream = createDecodeStream(null, { html: true, transportLabel: 'shift_jis' });
      assert.equal((await run(stream, pieces(input, cut))).join(''), '<meta charset="big5">\u00E9', `cut at ${cut}`);
      assert.deepEqual(stream.sniffed, { encoding: 'utf-16le', source: 'bom' }, `cut at ${cut}`);
    }
  });
});

describe("TextDecoder's own mark", () => {
  // [label, options, bytes, text]
  const cases = [
    ['utf-8', {}, 'EF BB BF 68 EF BB BF', 'h\uFEFF'],
    ['utf-16le', {}, 'FF FE 68 00 FF FE', 'h\uFEFF'],
    ['utf-16be', {}, 'FE FF 00 68 FE FF', 'h\uFEFF'],
    ['utf-8', { ignoreBOM: true }, 'EF BB BF 68', '\uFEFFh'],
    ['utf-16le', { ignoreBOM: true }, 'FF FE 68 00', '\uFEFFh'],
    // A mark behind the first character is text, even when that character
    // is the U+FFFD of a malformed sequence.
    ['utf-8', {}, 'FF EF BB BF', '\uFFFD\uFEFF'],
    ['utf-8', {}, 'F0 90 EF BB BF', '\uFFFD\uFEFF'],
    ['utf-16le', {}, '00 D8 FF FE', '\uFFFD\uFEFF'],
    // Another encoding's mark is text (or malformed), never a switch.
    ['utf-16le', {}, 'EF BB BF 00', '\uBBEF\u00BF'],
    ['utf-16be', {}, 'FF FE 00 68', '\uFFFEh'],
    // Encodings without a mark keep U+FEFF.
    ['gb18030', {}, '84 31 95 33 41', '\uFEFFA'],
    ['utf-8', {}, 'EF BB BF', ''],
  ];

  it('drops it for every cut of the input into three chunks, and again on a reused decoder', () => {
    for (const [label, options, bytes, text] of cases) {
      const input = hex(bytes);
      const d = new TextDecoder(label, options);
      assert.equal(d.decode(input), text, `${label} ${bytes} whole`);
      for (const fatal of [false, true]) {
        if (fatal && text.includes('\uFFFD')) continue;
        const decoder = new TextDecoder(label, { ...options, fatal });
        // Twice over on one decoder: the end of a stream makes it new.
        for (let round = 0; round < 2; round++) {
          for (const cut of everyCut(input)) {
            const chunks = pieces(input, cut);
            const out = chunks.map((chunk, i) => decoder.decode(chunk, { stream: i < chunks.length - 1 })).join('');
            assert.equal(out, text, `${label} ${JSON.stringify(options)} fatal=${fatal} ${bytes} cut at ${cut}`);
          }
        }
      }
    }
  });
});
