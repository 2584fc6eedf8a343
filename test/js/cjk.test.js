'use strict';
// The East Asian encodings as callers see them through the addon: bytes out
// of encode, strings out of decode, the two failure messages, and
// encodeWithBuffer's repair of malformed input.
const test = require('node:test');
const assert = require('node:assert/strict');

const { encode, decode, encodeWithBuffer } = require('../..');

const hex = (s) => Buffer.from(s.replace(/\s+/g, ''), 'hex');
const show = (b) => Buffer.from(b).toString('hex').toUpperCase().replace(/(..)(?!$)/g, '$1 ');

test('encode writes the standard bytes', () => {
  const cases = [
    ['\u65E5', 'shift_jis', '93 FA'],
    ['\u65E5', 'euc-jp', 'C6 FC'],
    ['\u65E5', 'iso-2022-jp', '1B 24 42 46 7C 1B 28 42'],
    ['a\u65E5\u672Cb', 'csiso2022jp', '61 1B 24 42 46 7C 4B 5C 1B 28 42 62'],
    ['\u00A5', 'iso-2022-jp', '1B 28 4A 5C 1B 28 42'],
    ['\uFF71', 'iso-2022-jp', '1B 24 42 25 22 1B 28 42'],
    ['\uFF71', 'shift_jis', 'B1'],
    ['\uFF71', 'euc-jp', '8E B1'],
    ['\u2212', 'sjis', '81 7C'],
    ['\uD55C\uAD6D\uC5B4', 'euc-kr', 'C7 D1 B1 B9 BE EE'],
    ['\u4E2D\u6587', 'gbk', 'D6 D0 CE C4'],
    ['\u20AC', 'gbk', '80'],
    ['\u20AC', 'gb18030', 'A2 E3'],
    ['\u{20000}', 'gb18030', '95 32 82 36'],
    ['\u4E2D\u6587', 'big5', 'A4 A4 A4 E5'],
    ['\u2550', 'big5', 'F9 F9'],
  ];
  for (const [text, label, bytes] of cases) {
    assert.equal(show(encode(text, label)), bytes, `${label} ${JSON.stringify(text)}`);
  }
});

test('an empty text stays empty, ISO-2022-JP included', () => {
  for (const label of ['shift_jis', 'euc-jp', 'iso-2022-jp', 'euc-kr', 'gbk', 'gb18030', 'big5']) {
    assert.equal(encode('', label).length, 0, label);
    assert.equal(decode(new Uint8Array(0), label), '', label);
  }
});

test('ISO-2022-JP output that leaves ASCII ends with ESC ( B', () => {
  for (const text of ['\u65E5', '\u00A5', 'x\u3042', '\u203E\u65E5']) {
    const out = encode(text, 'iso-2022-jp');
    assert.equal(show(out.subarray(out.length - 3)), '1B 28 42', JSON.stringify(text));
  }
});

test('decode reads the standard sequences', () => {
  const cases = [
    ['93 FA 81 40 B1', 'shift_jis', '\u65E5\u3000\uFF71'],
    ['F0 40', 'windows-31j', '\uE000'],
    ['C6 FC 8E B1 8F B0 A1', 'euc-jp', '\u65E5\uFF71\u4E02'],
    ['1B 24 42 46 7C 1B 28 4A 5C 1B 28 42 41', 'iso-2022-jp', '\u65E5\u00A5A'],
    ['C7 D1 B1 B9', 'korean', '\uD55C\uAD6D'],
    ['88 62 87 45', 'big5-hkscs', '\u00CA\u0304\u{27267}'],
    ['80 D6 D0 81 30 81 30 95 32 82 36', 'gbk', '\u20AC\u4E2D\u0080\u{20000}'],
    ['81 35 F4 37', 'gb18030', '\uE7C7'],
  ];
  for (const [bytes, label, text] of cases) {
    assert.equal(decode(hex(bytes), label), text, `${label} ${bytes}`);
  }
});

test('gb18030 round-trips four-byte sequences and text above the BMP', () => {
  const text = '\u0080\u00A5\uFFFF\u{10000}\u{1F600}\u{10FFFF}\uE7C7';
  const bytes = encode(text, 'gb18030');
  assert.equal(show(bytes), '81 30 81 30 81 30 84 36 84 31 A4 39 90 30 81 30 94 39 FC 36 E3 32 9A 35 81 35 F4 37');
  assert.equal(decode(bytes, 'gb18030'), text);
});

test('one unmappable character fails the whole encode, naming the label as given', () => {
  const cases = [
    ['a\u00E9b', 'shift_jis'],
    ['\u4E02', 'EUC-JP'],          // JIS X 0212 decodes only
    ['\u001B', 'iso-2022-jp'],     // ESC, SO and SI are unmappable
    ['\u65E5\u00E9', ' ISO-2022-JP '],
    ['\u{10000}', 'gbk'],          // GBK writes no four-byte sequences
    ['\uE5E5', 'gb18030'],
    ['\u00CA', 'big5'],            // only below pointer (0xA1 - 0x81) * 157
    ['\u00E0', 'euc-kr'],
  ];
  for (const [text, label] of cases) {
    assert.throws(() => encode(text, label), (e) => {
      assert.equal(e.message, `Encoding UTF-8 to ${label} had unmappable characters`);
      assert.equal(e.code, 'InvalidArg');
      return true;
    }, `${label} ${JSON.stringify(text)}`);
  }
});

test('malformed input fails decode, naming the label as given', () => {
  const cases = [
    ['81', 'shift_jis'],
    ['41 85 40', 'Shift_JIS'],
    ['8F A1', 'euc-jp'],
    ['1B 28 42 1B 28 42', 'iso-2022-jp'],
    ['1B 24 42 46', 'iso-2022-jp'],
    ['81 40', 'big5'],
    ['81 30 81', 'gb18030'],
    ['84 31 A5 30', 'gbk'],
    ['80', 'euc-kr'],
  ];
  for (const [bytes, label] of cases) {
    assert.throws(() => decode(hex(bytes), label), (e) => {
      assert.equal(e.message, `Decoding from ${label} to UTF-8 had unmappable characters`);
      assert.equal(e.code, 'InvalidArg');
      return true;
    }, `${label} ${bytes}`);
  }
});

test('encodeWithBuffer carries malformed sequences on as U+FFFD', () => {
  const cases = [
    ['81 20 93 FA', 'shift_jis', 'utf-8', 'EF BF BD 20 E6 97 A5'],
    ['8E 41', 'euc-jp', 'utf-8', 'EF BF BD 41'],
    ['1B 28 41', 'iso-2022-jp', 'utf-8', 'EF BF BD 28 41'],
    ['81 30 41', 'gb18030', 'utf-8', 'EF BF BD 30 41'],
  ];
  for (const [bytes, from, to, out] of cases) {
    assert.equal(show(encodeWithBuffer(hex(bytes), from, to)), out, `${from} ${bytes}`);
  }
  // U+FFFD has no EUC-JP bytes: that target then fails as unmappable.
  assert.throws(() => encodeWithBuffer(hex('93 FA 81'), 'shift_jis', 'euc-jp'), {
    message: 'Encoding from shift_jis to euc-jp had unmappable characters',
  });
  // gb18030 has four bytes for it.
  assert.equal(show(encodeWithBuffer(hex('93 FA 81'), 'shift_jis', 'gb18030')), 'C8 D5 84 31 A4 37');
});

test('encodeWithBuffer converts between the East Asian encodings', () => {
  assert.equal(show(encodeWithBuffer(hex('93 FA 96 7B'), 'shift_jis', 'euc-jp')), 'C6 FC CB DC');
  assert.equal(show(encodeWithBuffer(hex('C6 FC CB DC'), 'euc-jp', 'iso-2022-jp')), '1B 24 42 46 7C 4B 5C 1B 28 42');
  assert.equal(show(encodeWithBuffer(hex('D6 D0 CE C4'), 'gbk', 'gb18030')), 'D6 D0 CE C4');
  assert.equal(show(encodeWithBuffer(hex('A4 A4 A4 E5'), 'big5', 'gb18030')), 'D6 D0 CE C4');
});

test('long mixed text round-trips through every East Asian encoding', () => {
  const text = 'Tokyo \u6771\u4EAC, \u65E5\u672C 123 \u3042\u3044\u3046 '.repeat(5000);
  for (const label of ['shift_jis', 'euc-jp', 'iso-2022-jp', 'euc-kr', 'gbk', 'gb18030', 'big5']) {
    assert.equal(decode(encode(text, label), label), text, label);
  }
});
