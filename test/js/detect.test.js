'use strict';
// detectEncoding and detectEncoding.details: their arguments and results.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { detectEncoding } = require('../../lib/detect.js');
const { transcode } = require('./support.js');

const { TextDecoder } = transcode;

function typeErrorNaming(name) {
  return (err) => err instanceof TypeError && err.code === 'ERR_INVALID_ARG_TYPE' && err.message.includes(`"${name}"`);
}

describe('detectEncoding arguments', () => {
  it('rejects what is not a buffer source, naming the argument', () => {
    for (const bad of [undefined, null, 'text', 42, [0x41], {}]) {
      assert.throws(() => detectEncoding(bad), typeErrorNaming('bytes'));
      assert.throws(() => detectEncoding.details(bad), typeErrorNaming('bytes'));
    }
  });

  it('rejects options that are not an object and a tld that is not a string', () => {
    const bytes = Buffer.from('abc');
    assert.throws(() => detectEncoding(bytes, 'jp'), typeErrorNaming('options'));
    for (const tld of [1, {}, ['jp'], true]) {
      assert.throws(() => detectEncoding(bytes, { tld }), typeErrorNaming('options.tld'));
    }
  });

  it('takes every kind of buffer source', () => {
    const text = Buffer.from('caf\u00e9 cr\u00e8me', 'utf8');
    const u8 = new Uint8Array(text);
    for (const input of [text, u8, u8.buffer, new DataView(u8.buffer), new Uint16Array(u8.buffer.slice(0, 12))]) {
      assert.equal(detectEncoding(input), 'utf-8');
    }
    const shared = new SharedArrayBuffer(text.length);
    new Uint8Array(shared).set(text);
    assert.equal(detectEncoding(shared), 'utf-8');
  });
});

describe('detectEncoding results', () => {
  it('names the guess as TextDecoder spells it, and details lists candidates best first', () => {
    const bytes = Buffer.from('na\u00efve fa\u00e7ade', 'utf8');
    const list = detectEncoding.details(bytes);
    assert.ok(list.length >= 2);
    assert.equal(list[0].encoding, detectEncoding(bytes));
    for (const { encoding, confidence } of list) {
      assert.equal(new TextDecoder(encoding).encoding, encoding);
      assert.ok(confidence >= 0 && confidence <= 1);
    }
    for (let i = 1; i < list.length; i++) assert.ok(list[i - 1].confidence >= list[i].confidence);
  });

  it('never answers UTF-8 with allowUTF8: false', () => {
    const bytes = Buffer.from('\u00fcber gr\u00f6\u00dfe', 'utf8');
    assert.equal(detectEncoding(bytes), 'utf-8');
    assert.notEqual(detectEncoding(bytes, { allowUTF8: false }), 'utf-8');
    assert.ok(detectEncoding.details(bytes, { allowUTF8: false }).every((c) => c.encoding !== 'utf-8'));
  });

  it('answers for empty input', () => {
    assert.equal(detectEncoding(new Uint8Array(0)), 'utf-8');
    assert.equal(detectEncoding(new Uint8Array(0), { allowUTF8: false }), 'windows-1252');
  });

  it('takes the hint for text that reads the same in every candidate', () => {
    const ascii = Buffer.from('Hello');
    assert.equal(detectEncoding(ascii, { allowUTF8: false, tld: 'co.jp' }), 'shift_jis');
    assert.equal(detectEncoding(ascii, { allowUTF8: false, tld: 'zh-TW' }), 'big5');
    assert.equal(detectEncoding(ascii, { allowUTF8: false, tld: null }), 'windows-1252');
  });
});

// A sentence or two of each family, encoded by the package itself: the
// guess decodes the bytes to the same text as the true encoding.
const SAMPLES = [
  ['windows-1252', 'Le cœur a ses raisons que la raison ne connaît point. Über den Wolken.'],
  ['windows-1250', 'Nechť již hříšné saxofony ďáblů rozezvučí síň úděsnými tóny waltzu.'],
  ['windows-1254', 'Şu çılgın Türk kızı ağır güç işleri öğretmen için yaptı.'],
  ['koi8-u', 'Жебракують філософи при ґанку церкви в Гадячі, ще й шатро їхнє знаємо.'],
  ['ibm866', 'Эх, чужак, общий съём цен шляп (юфть) - вдрызг!'],
  ['iso-8859-7', 'Ξεσκεπάζω την ψυχοφθόρα βδελυγμία.'],
  ['windows-1255', 'עטלף אבק נס דרך מזגן שהתפוצץ כי חם'],
  ['windows-1256', 'نص حكيم له سر قاطع وذو شأن عظيم مكتوب على ثوب أخضر ومغلف بجلد أزرق'],
  ['windows-874', 'ภาษาไทยเป็นภาษาราชการของประเทศไทย'],
  // Vietnamese as windows-1258 writes it: some letters precomposed, others a
  // base letter and its marks.
  ['windows-1258', 'Tiê\u0301ng Viê\u0323t là ngôn ngư\u0303 chính thư\u0301c cu\u0309a Viê\u0323t Nam.'],
  ['euc-jp', '吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。'],
  ['shift_jis', 'メロスは激怒した。必ず、かの邪智暴虐の王を除かなければならぬと決意した。'],
  ['iso-2022-jp', '国境の長いトンネルを抜けると雪国であった。'],
  ['gb18030', '天下大势，分久必合，合久必分。'],
  ['big5', '學而時習之，不亦說乎？有朋自遠方來，不亦樂乎？'],
  ['euc-kr', '모든 인간은 태어날 때부터 자유로우며 그 존엄과 권리에 있어 동등하다.'],
];

describe('detectEncoding on real text', () => {
  it('guesses an encoding that decodes each sample as its own encoding does', () => {
    for (const [encoding, text] of SAMPLES) {
      const bytes = transcode.encode(text, encoding);
      const guess = detectEncoding(bytes);
      assert.equal(new TextDecoder(guess).decode(bytes), new TextDecoder(encoding).decode(bytes), `${encoding} guessed as ${guess}`);
    }
  });

  it('tells UTF-16 without a byte order mark by its byte order', () => {
    const le = Buffer.from('Plain text, sixteen bits a unit.', 'utf16le');
    assert.equal(detectEncoding(le), 'utf-16le');
    assert.equal(detectEncoding(Buffer.from(le).swap16()), 'utf-16be');
  });
});
