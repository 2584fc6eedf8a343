'use strict';
// The three operations as callers see them: label resolution, encode, decode
// and encodeWithBuffer, their results and their failure messages.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { transcode, hex, throwsError } = require('./support.js');

const { encode, decode, encodeWithBuffer } = transcode;

const unsupported = (label) => `Unsupported encoding label: ${label}`;
const encodeUnmappable = (label) => `Encoding UTF-8 to ${label} had unmappable characters`;
const decodeMalformed = (label) => `Decoding from ${label} to UTF-8 had unmappable characters`;
const convertUnmappable = (from, to) => `Encoding from ${from} to ${to} had unmappable characters`;

// Two labels name the same encoding exactly when encodeWithBuffer hands these
// bytes back unchanged: for different encodings the mark selects UTF-8, FF
// becomes U+FFFD, and that is either unmappable or written as EF BF BD.
const probe = hex('EF BB BF FF');
function assertSameEncoding(label, other) {
  assert.deepEqual(encodeWithBuffer(probe, label, other), probe, `${label} / ${other}`);
  assert.deepEqual(encodeWithBuffer(probe, other, label), probe, `${other} / ${label}`);
}

// Runs [input, label(s), expected] rows, where expected is a value or
// { error: message } (always with the code InvalidArg).
function runRows(rows, call, show) {
  for (const [input, labels, expected] of rows) {
    const what = `${show(input)} ${JSON.stringify(labels)}`;
    assert.doesNotThrow(() => {
      if (expected && expected.error !== undefined) {
        throwsError(() => call(input, labels), 'InvalidArg', expected.error);
      } else {
        assert.deepEqual(call(input, labels), expected);
      }
    }, what);
  }
}
const decodeRow = (input, label) => decode(hex(input), label);
const encodeRow = (input, label) => encode(input, label);
const convertRow = (input, [from, to]) => encodeWithBuffer(hex(input), from, to);

describe('label resolution', () => {
  it('labels resolve without regard to ASCII case and surrounding ASCII whitespace', () => {
    const rows = [
      ['utf8', 'utf-8'], ['UTF-8', 'utf-8'], ['Utf8', 'utf-8'], ['uNiCoDe-1-1-uTf-8', 'utf-8'],
      [' \t\r\n\fUTF-8 \t\r\n\f', 'utf-8'], ['\n\nutf8  ', 'utf-8'],
      ['latin1', 'windows-1252'], ['iso-8859-1', 'windows-1252'], ['ascii', 'windows-1252'],
      ['us-ascii', 'windows-1252'], ['iso_8859-1:1987', 'windows-1252'], ['LATIN1', 'windows-1252'],
      ['US-ASCII', 'windows-1252'],
      ['iso-8859-9', 'windows-1254'], ['latin5', 'windows-1254'],
      ['tis-620', 'windows-874'], ['iso-8859-11', 'windows-874'],
      ['utf-16', 'utf-16le'], ['unicode', 'utf-16le'], ['ucs-2', 'utf-16le'],
      ['unicodefffe', 'utf-16be'],
      ['gb2312', 'gbk'], ['big5-hkscs', 'big5'], ['windows-31j', 'shift_jis'], ['ms932', 'shift_jis'],
      ['ks_c_5601-1987', 'euc-kr'], ['koi8-ru', 'koi8-u'], ['x-mac-ukrainian', 'x-mac-cyrillic'],
      ['visual', 'iso-8859-8'], ['logical', 'iso-8859-8-i'],
      ['iso-2022-kr', 'replacement'], ['hz-gb-2312', 'replacement'], ['csiso2022kr', 'iso-2022-cn'],
      ['cseucpkdfmtjapanese', 'euc-jp'], ['CSEUCPKDFMTJAPANESE', 'x-euc-jp'],
    ];
    for (const [label, other] of rows) assertSameEncoding(label, other);
  });

  it('labels of different encodings are told apart', () => {
    throwsError(() => encodeWithBuffer(probe, 'visual', 'logical'), 'InvalidArg',
      convertUnmappable('visual', 'logical'));
    throwsError(() => encodeWithBuffer(probe, 'latin1', 'l9'), 'InvalidArg', convertUnmappable('latin1', 'l9'));
    assert.deepEqual(encodeWithBuffer(probe, 'utf-16le', 'utf-16be'), hex('EF BF BD'));
    throwsError(() => encodeWithBuffer(probe, 'koi8-r', 'koi8-u'), 'InvalidArg',
      convertUnmappable('koi8-r', 'koi8-u'));
  });

  it('anything else names no encoding, and the message quotes the label as passed', () => {
    const labels = [
      '', '   ', 'utf 8', 'utf-8 x', 'latin-1', 'utf_8', 'utf-32', 'utf-7', 'iso-8859-0',
      '\u000butf-8', '\u00a0utf-8', 'utf-8\u0000', '\u212Aoi8-r', 'cseucpkdfmtjapanesex',
      'utf-8\u3000', '\ud800utf-8', 'UTF-8\u00e9',
      // Characters whose low byte alone would spell a label.
      '\u0175tf-8', 'utf\u012d8', 'latin\u0131',
    ];
    for (const label of labels) {
      // A lone surrogate reaches the message as U+FFFD, as UTF-8 text has it.
      const quoted = label.replace(/[\ud800-\udfff]/g, '\ufffd');
      throwsError(() => encode('hi', label), 'InvalidArg', unsupported(quoted));
      throwsError(() => decode(hex('68'), label), 'InvalidArg', unsupported(quoted));
      throwsError(() => encodeWithBuffer(hex('68'), label, 'utf-8'), 'InvalidArg', unsupported(quoted));
      throwsError(() => encodeWithBuffer(hex('68'), 'utf-8', label), 'InvalidArg', unsupported(quoted));
    }
    // The empty label leaves the colon and one space; three spaces make four.
    throwsError(() => encode('', ''), 'InvalidArg', 'Unsupported encoding label: ');
    throwsError(() => encode('', '   '), 'InvalidArg', 'Unsupported encoding label:    ');
  });

  it('encodeWithBuffer resolves the source label first', () => {
    throwsError(() => encodeWithBuffer(hex('41'), 'bad-from', 'bad-to'), 'InvalidArg', unsupported('bad-from'));
    throwsError(() => encodeWithBuffer(hex('41'), 'utf-8', 'bad-to'), 'InvalidArg', unsupported('bad-to'));
    throwsError(() => encodeWithBuffer(hex(''), 'bad-from', 'utf-8'), 'InvalidArg', unsupported('bad-from'));
  });
});

describe('encode', () => {
  it('the UTF-16 and replacement labels give UTF-8, without a mark', () => {
    for (const label of ['utf-8', 'utf-16le', 'utf-16be', 'utf-16', 'unicode', 'replacement', 'iso-2022-kr']) {
      assert.deepEqual(encode('hi', label), hex('68 69'), label);
      assert.deepEqual(encode('é', label), hex('C3 A9'), label);
      assert.deepEqual(encode('\u{1F600}日', label), hex('F0 9F 98 80 E6 97 A5'), label);
      assert.equal(encode('', label).length, 0, label);
    }
  });

  it('ASCII text comes back as its own bytes', () => {
    let ascii = '';
    for (let c = 0; c < 0x80; c++) ascii += String.fromCharCode(c);
    const long = ascii.repeat(40); // long enough for any word-at-a-time path
    // Long enough to be read as Latin-1 where the runtime measures UTF-8
    // fast; it ends in a character of its own (DEL), written apart.
    const longer = ascii.repeat(200);
    const labels = [
      'utf-8', 'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6',
      'iso-8859-7', 'iso-8859-8', 'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14',
      'iso-8859-15', 'iso-8859-16', 'koi8-r', 'koi8-u', 'macintosh', 'windows-874', 'windows-1250',
      'windows-1251', 'windows-1252', 'windows-1253', 'windows-1254', 'windows-1255', 'windows-1256',
      'windows-1257', 'windows-1258', 'x-mac-cyrillic', 'replacement', 'utf-16be', 'utf-16le',
      'x-user-defined',
    ];
    for (const label of labels) {
      assert.deepEqual(encode(long, label), Buffer.from(long, 'latin1'), label);
      assert.ok(encode(longer, label).equals(Buffer.from(longer, 'latin1')), label);
    }
  });

  it('ASCII text with one character that is not, between where a quick look goes', () => {
    // A look at its start, middle and end says ASCII; the whole text must
    // still come out as the encoder writes it, or fail as a whole.
    const around = (c) => `${'a'.repeat(1000)}${c}${'b'.repeat(3000)}`;
    const bytes = (mid) => Buffer.concat([Buffer.alloc(1000, 'a'), hex(mid), Buffer.alloc(3000, 'b')]);
    const rows = [
      ['é', 'windows-1252', 'E9'],
      ['é', 'utf-8', 'C3 A9'],
      ['日', 'shift_jis', '93 FA'],
      ['日', 'utf-16le', 'E6 97 A5'],
      ['\ud800', 'utf-8', 'EF BF BD'],
    ];
    for (const [c, label, mid] of rows) assert.deepEqual(encode(around(c), label), bytes(mid), label);
    throwsError(() => encode(around('日'), 'windows-1252'), 'InvalidArg', encodeUnmappable('windows-1252'));
    throwsError(() => encode(around('\ud800'), 'latin1'), 'InvalidArg', encodeUnmappable('latin1'));
    throwsError(() => encode('x'.repeat(100), 'utf-32'), 'InvalidArg', unsupported('utf-32'));
    // ISO-2022-JP writes ESC as no other encoding does: it is unmappable.
    throwsError(() => encode(`${'a'.repeat(100)}\u001b`, 'iso-2022-jp'), 'InvalidArg', encodeUnmappable('iso-2022-jp'));
  });

  it('UTF-8 of text around the lengths at which encode changes its way of writing it', () => {
    // Up to 64 units, up to 4 Ki units and beyond take three ways. Each
    // text is the most bytes a unit can take (three: CJK, lone surrogates),
    // or has a pair or a lone surrogate at its very end; the lengths go up
    // and down again, so that a result longer than the last leaves nothing
    // behind for a shorter one.
    const lengths = [64, 65, 66, 1000, 4095, 4096, 4097, 70000];
    const texts = (n) => [
      '\u65e5'.repeat(n),
      '\udc00'.repeat(n),
      `${'\u00e9'.repeat(n - 2)}\ud83d\ude00`,
      `${'a'.repeat(n - 1)}\ud800`,
      `\udfff${'\u20ac'.repeat(n - 1)}`,
    ];
    const encoder = new TextEncoder();
    for (const n of [...lengths, ...lengths.slice(0, -1).reverse()]) {
      for (const text of texts(n)) {
        assert.equal(text.length, n);
        const expected = Buffer.from(encoder.encode(text));
        assert.ok(encode(text, 'utf-8').equals(expected), `${n} units, starting ${escape(text.slice(0, 2))}`);
      }
    }
  });

  it('ASCII text of more than 8 Mi characters, and such text that is not ASCII after all', () => {
    // Beyond the length read through the scratch block: the text is checked
    // as a whole and copied by the runtime.
    const n = (8 << 20) + 100;
    const text = 'abc'.repeat(n / 4).padEnd(n, 'x');
    const bytes = Buffer.from(text, 'latin1');
    for (const label of ['utf-8', 'windows-1252', 'shift_jis', 'gb18030', 'iso-2022-jp', 'utf-16be']) {
      assert.ok(encode(text, label).equals(bytes), label);
    }
    // The same characters held as two-byte text.
    const wide = `\u0100${text}`.slice(1);
    assert.ok(encode(wide, 'utf-8').equals(bytes));
    // ASCII but for one character at the end or in the middle, past the
    // look at the start.
    const at = (i, c) => text.slice(0, i) + c + text.slice(i + 1);
    const patched = (i, b) => Buffer.concat([bytes.subarray(0, i), hex(b), bytes.subarray(i + 1)]);
    for (const i of [n - 1, n >> 1]) {
      assert.ok(encode(at(i, '\u00e9'), 'windows-1252').equals(patched(i, 'E9')), `é at ${i}`);
      assert.ok(encode(at(i, '\u00e9'), 'utf-8').equals(patched(i, 'C3 A9')), `é at ${i}`);
      assert.ok(encode(at(i, '\ud800'), 'utf-8').equals(patched(i, 'EF BF BD')), `lone surrogate at ${i}`);
      throwsError(() => encode(at(i, '\u65e5'), 'windows-1252'), 'InvalidArg', encodeUnmappable('windows-1252'));
    }
    throwsError(() => encode(text, 'utf-32'), 'InvalidArg', unsupported('utf-32'));
    throwsError(() => encode(`${text}\u001b`, 'iso-2022-jp'), 'InvalidArg', encodeUnmappable('iso-2022-jp'));
  });

  const rows = [
    // One encoding, several labels.
    ['é€', 'windows-1252', hex('E9 80')],
    ['é€', 'latin1', hex('E9 80')],
    ['é€', 'ascii', hex('E9 80')],
    ['é€', 'iso-8859-1', hex('E9 80')],
    ['é€', ' Latin1 ', hex('E9 80')],
    // Single-byte encodings beyond Latin-1.
    ['Ğş', 'windows-1254', hex('D0 FE')],
    ['Привет', 'koi8-r', hex('F0 D2 C9 D7 C5 D4')],
    ['ก', 'tis-620', hex('A1')],
    ['€', 'iso-8859-15', hex('A4')],
    ['\u0081', 'windows-1252', hex('81')],
    // x-user-defined writes U+F780 to U+F7FF as the bytes 80 to FF.
    ['\uf780\uf7ffA', 'x-user-defined', hex('80 FF 41')],
    // NUL characters are text like any other.
    ['a\u0000b', 'utf-8', hex('61 00 62')],
    ['a\u0000b', 'windows-1252', hex('61 00 62')],
    // Lone surrogates are written as U+FFFD.
    ['\ud800', 'utf-8', hex('EF BF BD')],
    ['a\udc00b\ud83d', 'utf-16le', hex('61 EF BF BD 62 EF BF BD')],
    // A single unmappable character fails the whole call; no character
    // references are ever returned.
    ['日本', 'latin1', { error: encodeUnmappable('latin1') }],
    ['日本', ' Latin1 ', { error: encodeUnmappable(' Latin1 ') }],
    ['a✓b', 'windows-1252', { error: encodeUnmappable('windows-1252') }],
    ['é', 'x-user-defined', { error: encodeUnmappable('x-user-defined') }],
    ['\ud800', 'windows-1252', { error: encodeUnmappable('windows-1252') }],
    ['€', 'iso-8859-1-nope', { error: unsupported('iso-8859-1-nope') }],
    ['x'.repeat(1000) + 'Ω', 'windows-1252', { error: encodeUnmappable('windows-1252') }],
    // The label is resolved before the text is looked at.
    ['', 'utf-32', { error: unsupported('utf-32') }],
    ['日', 'utf-32', { error: unsupported('utf-32') }],
    ['hi', '   ', { error: unsupported('   ') }],
  ];
  it('converts text into the labelled encoding, or fails as a whole', () => {
    runRows(rows, encodeRow, JSON.stringify);
  });

  it('a long text with non-ASCII throughout survives every path', () => {
    const text = 'aé€'.repeat(10000);
    assert.deepEqual(encode(text, 'windows-1252'), Buffer.from('61e980'.repeat(10000), 'hex'));
    assert.deepEqual(encode(text, 'utf-8'), Buffer.from(text, 'utf8'));
  });
});

describe('decode', () => {
  const rows = [
    // Empty input.
    ['', 'utf-8', ''],
    ['', 'iso-2022-kr', ''],
    ['', 'x-user-defined', ''],
    ['', 'no-such-label', { error: unsupported('no-such-label') }],
    // A byte order mark overrides the label and is removed; only one is.
    ['FF FE', 'utf-8', ''],
    ['FE FF 00 41', 'windows-1252', 'A'],
    ['FF FE 41 00', 'utf-16be', 'A'],
    ['EF BB BF 68 69', 'utf-16le', 'hi'],
    ['EF BB BF 68 69', 'Latin1', 'hi'],
    ['EF BB BF EF BB BF 41', 'utf-8', '\ufeffA'],
    ['EF BB BF 41', 'iso-2022-kr', 'A'],
    ['FE FF D8 3D DE 00', 'utf-8', '\u{1F600}'],
    // Two bytes that are no mark, and one byte, are never sniffed.
    ['EF BB', 'utf-8', { error: decodeMalformed('utf-8') }],
    ['FE', 'utf-16be', { error: decodeMalformed('utf-16be') }],
    ['FF', 'utf-16le', { error: decodeMalformed('utf-16le') }],
    // Malformed input fails, naming the caller's label even after a mark.
    ['EF BB BF FF', 'windows-1252', { error: decodeMalformed('windows-1252') }],
    ['FF', ' UTF-8 ', { error: decodeMalformed(' UTF-8 ') }],
    ['41 42', 'iso-2022-kr', { error: decodeMalformed('iso-2022-kr') }],
    ['A5', 'iso-8859-3', { error: decodeMalformed('iso-8859-3') }],
    ['C0 80', 'utf-8', { error: decodeMalformed('utf-8') }],
    ['ED A0 80', 'utf-8', { error: decodeMalformed('utf-8') }],
    ['F4 90 80 80', 'utf-8', { error: decodeMalformed('utf-8') }],
    ['41 00 42', 'utf-16le', { error: decodeMalformed('utf-16le') }],
    ['00 D8', 'utf-16le', { error: decodeMalformed('utf-16le') }],
    ['DC 00 D8 00', 'utf-16be', { error: decodeMalformed('utf-16be') }],
    ['61'.repeat(100) + 'FF', 'utf-8', { error: decodeMalformed('utf-8') }],
    // Well-formed input.
    ['80', 'windows-1252', '€'],
    ['81', 'windows-1252', '\u0081'],
    ['D0 FE', 'latin5', 'Ğş'],
    ['A4', 'koi8-u', 'є'],
    ['80 FF 41', 'x-user-defined', '\uf780\uf7ffA'],
    ['41 00 42', 'utf-8', 'A\u0000B'],
    ['C3 A9 E6 97 A5 F0 9F 98 80', 'utf-8', 'é日\u{1F600}'],
    ['3D D8 00 DE', 'utf-16le', '\u{1F600}'],
    ['D8 3D DE 00', 'utf-16be', '\u{1F600}'],
    ['61'.repeat(100) + 'C3 A9', 'utf-8', 'a'.repeat(100) + 'é'],
  ];
  it('decodes bytes, with the mark first and malformed input as a failure', () => {
    runRows(rows, decodeRow, (input) => input.slice(0, 24));
  });
});

describe('short decodes', () => {
  // Short input is decoded into storage on the call's stack and copied into
  // the string; from 1025 bytes on it has storage of its own. Both sides of
  // that length, and the lengths where the UTF-8 decoder changes path, must
  // give what the streaming decoder gives for the same bytes, whole or with
  // a malformed byte at the start, in the middle or at the end.
  const { TextDecoder } = transcode;
  const samples = {
    'utf-8': 'é日Ж\u{1F600} a',
    'windows-1252': 'é€ a',
    'shift_jis': '日本 a',
    'euc-kr': '한국 a',
    'gb18030': '中文\u{1F600} a',
    'big5': '中文 a',
    'utf-16le': 'é日\u{1F600} a',
    'iso-2022-jp': '日本 a',
  };
  it('decodes as the streaming decoder does on both sides of each length', () => {
    for (const [label, sample] of Object.entries(samples)) {
      const unit = encode(sample, label);
      const reference = new TextDecoder(label, { fatal: true, ignoreBOM: true });
      for (const n of [1, 2, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1023, 1024, 1025, 1026]) {
        const whole = Buffer.alloc(n);
        for (let at = 0; at < n; at += unit.length) unit.copy(whole, at);
        for (const error of [-1, 0, n >> 1, n - 1]) {
          const bytes = Buffer.from(whole);
          if (error >= 0) bytes[error] = 0xff;
          let expected;
          try {
            expected = reference.decode(bytes);
          } catch {
            expected = null;
          }
          const what = `${label}, ${n} bytes, 0xFF at ${error}`;
          if (expected === null) assert.doesNotThrow(() => throwsError(() => decode(bytes, label), 'InvalidArg', decodeMalformed(label)), what);
          else assert.equal(decode(bytes, label), expected, what);
        }
      }
    }
  });
});

describe('encodeWithBuffer', () => {
  const rows = [
    // Same encoding: the bytes come back as they are, marks and errors included.
    ['E9', ['latin1', 'windows-1252'], hex('E9')],
    ['C3 28', ['utf-8', 'utf8'], hex('C3 28')],
    ['EF BB BF 41', ['utf-8', 'UTF8'], hex('EF BB BF 41')],
    ['FF FE 41 00', ['utf-16le', 'utf-16'], hex('FF FE 41 00')],
    ['00 FF 41 80 1B', ['iso-2022-kr', 'csiso2022kr'], hex('00 FF 41 80 1B')],
    ['A5', ['iso-8859-3', ' ISO-8859-3 '], hex('A5')],
    // Different encodings: the mark wins, malformed input becomes U+FFFD.
    ['FE FF 00 41', ['utf-16be', 'utf-16le'], hex('41')],
    ['EF BB BF 80', ['windows-1252', 'utf-8'], hex('EF BF BD')],
    ['C3', ['utf-8', 'utf-16le'], hex('EF BF BD')],
    ['FF FE', ['windows-1252', 'utf-8'], hex('')],
    ['41 42', ['iso-2022-kr', 'utf-8'], hex('EF BF BD')],
    ['41', ['utf-8', 'iso-2022-kr'], hex('41')],
    ['C3 A9', ['utf-8', 'windows-1252'], hex('E9')],
    ['80', ['windows-1252', 'utf-16be'], hex('E2 82 AC')],
    ['84', ['windows-1252', 'iso-8859-15'], { error: convertUnmappable('windows-1252', 'iso-8859-15') }],
    ['80', ['windows-1252', 'iso-8859-15'], hex('A4')],
    ['A4', ['iso-8859-15', 'windows-1252'], hex('80')],
    ['80', ['x-user-defined', 'utf-8'], hex('EF 9E 80')],
    ['68 69', ['ascii', 'utf-8'], hex('68 69')],
    ['D0', ['latin5', 'latin1'], { error: convertUnmappable('latin5', 'latin1') }],
    // U+FFFD, like any character, must be representable in the target.
    ['FF', ['utf-8', 'windows-1252'], { error: convertUnmappable('utf-8', 'windows-1252') }],
    ['E4 B8 80', ['utf-8', 'windows-1252'], { error: convertUnmappable('utf-8', 'windows-1252') }],
    ['E4 B8 80', [' UTF-8 ', ' Latin1 '], { error: convertUnmappable(' UTF-8 ', ' Latin1 ') }],
    ['EF BB BF 41', ['windows-1252', 'latin1'], hex('EF BB BF 41')],
    ['EF BB BF 41 FF', ['windows-1252', 'latin1'], hex('EF BB BF 41 FF')],
    ['EF BB BF 41', ['iso-8859-2', 'latin1'], hex('41')],
  ];
  it('converts between encodings, and passes bytes through when both name one', () => {
    runRows(rows, convertRow, (input) => input.slice(0, 24));
  });

  it('a long input converts in one piece', () => {
    const input = Buffer.from('aé€'.repeat(10000), 'utf8');
    assert.deepEqual(encodeWithBuffer(input, 'utf-8', 'windows-1252'),
      Buffer.from('61e980'.repeat(10000), 'hex'));
    assert.deepEqual(encodeWithBuffer(input, 'utf-8', 'utf-16le'), input);
  });
});

// The Japanese encoders, from the encode edge cases.
describe('encode into Japanese encodings', () => {
  it('U+65E5 in Shift_JIS, EUC-JP and ISO-2022-JP', () => {
    assert.deepEqual(encode('日', 'shift_jis'), hex('93 FA'));
    assert.deepEqual(encode('日', 'euc-jp'), hex('C6 FC'));
    assert.deepEqual(encode('日', 'iso-2022-jp'), hex('1B 24 42 46 7C 1B 28 42'));
  });

  it('ASCII text comes back as its own bytes; ISO-2022-JP refuses ESC, SO and SI', () => {
    let ascii = '';
    for (let c = 0; c < 0x80; c++) if (c !== 0x0e && c !== 0x0f && c !== 0x1b) ascii += String.fromCharCode(c);
    for (const label of ['shift_jis', 'euc-jp', 'iso-2022-jp']) {
      assert.deepEqual(encode(ascii, label), Buffer.from(ascii, 'latin1'), label);
      assert.equal(encode('', label).length, 0, label);
    }
    for (const control of ['\u001b', '\u000e', '\u000f']) {
      throwsError(() => encode(`a${control}b`, 'iso-2022-jp'), 'InvalidArg', encodeUnmappable('iso-2022-jp'));
      assert.deepEqual(encode(`a${control}b`, 'utf-8'), Buffer.from(`a${control}b`, 'latin1'));
    }
  });
});
