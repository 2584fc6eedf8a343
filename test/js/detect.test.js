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
    assert.equal(typeof detectEncoding(new Uint8Array(0)), 'string');
  });
});
