'use strict';
// The stream factories with { html: true } and { detect: true }: the same
// encoding and text as the whole-input functions for any chunking, no more
// held than the decision needs, none of the caller's chunks kept, and errors
// that still say where.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { transcode, runStream: run } = require('./support.js');
const { createTranscoder } = require('../../lib/node-streams.js');

const { createDecodeStream, createTranscodeStream, decodeHTML, decodeDetected } = transcode;

// The input in pieces of `size` bytes.
function split(input, size) {
  const out = [];
  for (let at = 0; at < input.length; at += size) out.push(input.subarray(at, at + size));
  if (out.length === 0) out.push(input);
  return out;
}

const bytes = (s) => Buffer.from(s, 'latin1');
const DOCUMENTS = [
  bytes('<!doctype html><meta charset="koi8-r"><title>\xf0\xd2\xc9\xd7\xc5\xd4</title>'),
  bytes('\xef\xbb\xbf<p>caf\xc3\xa9</p>'),
  Buffer.from('\ufeff<p>\u65e5\u672c</p>', 'utf16le'),
  bytes(`${' '.repeat(1100)}<meta charset=big5><p>caf\xe9`),
  bytes("<?xml version='1.0' encoding='shift_jis'?><p>\x93\xfa</p>"),
  bytes('<p>no charset: caf\xe9</p>'),
  bytes(''),
];

describe('decode and transcode streams with html', () => {
  it('give decodeHTML\'s encoding and text for any chunking', async () => {
    for (const doc of DOCUMENTS) {
      const whole = decodeHTML(doc);
      for (const size of [1, 3, 700, 1 << 20]) {
        const stream = createDecodeStream(null, { html: true, errorMode: 'replacement' });
        const text = (await run(stream, split(doc, size))).join('');
        assert.equal(text, whole.text, `${JSON.stringify(doc.toString('latin1').slice(0, 40))} in ${size}`);
        assert.deepEqual(stream.sniffed, { encoding: whole.encoding, source: whole.source });
        const transcoded = createTranscodeStream(null, 'utf-16le', { html: true, decodeErrorMode: 'replacement', encodeErrorMode: 'html' });
        const out = Buffer.concat(await run(transcoded, split(doc, size))).toString('utf16le');
        assert.equal(out, whole.text.replace(/\ufffd/g, '&#65533;'));
      }
    }
  });

  it('take the label as the default, and the transport charset and detection as decodeHTML does', async () => {
    const doc = bytes('<p>\xe9</p>');
    assert.equal((await run(createDecodeStream('iso-8859-7', { html: true }), [doc])).join(''), '<p>ι</p>');
    const koi = createDecodeStream('iso-8859-7', { html: true, transportLabel: 'koi8-r' });
    assert.equal((await run(koi, [doc])).join(''), '<p>И</p>');
    assert.deepEqual(koi.sniffed, { encoding: 'koi8-r', source: 'transport' });
    const detected = createDecodeStream(null, { html: true, detect: true });
    await run(detected, [doc]);
    assert.deepEqual(detected.sniffed, { encoding: decodeHTML(doc, { detect: true }).encoding, source: 'detected' });
  });

  it('hold no more than the first 1024 bytes, and a copy of them', () => {
    const transcoder = createTranscoder(null, 'utf-8', { html: true });
    // One buffer, refilled for every call as a reader reuses its buffers.
    const chunk = Buffer.alloc(100);
    const out = [];
    let expected = '';
    for (let i = 0; i < 11; i++) {
      chunk.fill(0x61 + i);
      expected += String.fromCharCode(0x61 + i).repeat(100);
      out.push(Buffer.from(transcoder.transcode(chunk, false)));
      if (i < 10) assert.equal(out[i].length, 0, `nothing is decided before 1024 bytes (chunk ${i})`);
    }
    assert.equal(Buffer.concat(out).toString('latin1'), expected);
    assert.deepEqual(transcoder.sniffed, { encoding: 'windows-1252', source: 'default' });
  });

  it('keep none of the caller\'s chunks while they wait', async () => {
    const doc = bytes('<meta charset=windows-1251><p>\xcf\xf0\xe8</p>');
    const stream = createDecodeStream(null, { html: true });
    const text = [];
    stream.on('data', (t) => text.push(t));
    const chunk = Buffer.alloc(1);
    for (const b of doc) {
      chunk[0] = b;
      stream.write(chunk);
      await new Promise((resolve) => setImmediate(resolve));
    }
    stream.end();
    await new Promise((resolve) => stream.on('end', resolve));
    assert.equal(text.join(''), '<meta charset=windows-1251><p>При</p>');
  });

  it('report malformed input at its offset in the whole input', async () => {
    const doc = bytes(`${' '.repeat(2000)}<meta charset=utf-8>\xff`);
    const stream = createDecodeStream(null, { html: true });
    await assert.rejects(run(stream, split(bytes('<meta charset=utf-8>\xff'), 1)), { code: 'ERR_ENCODING_INVALID_ENCODED_DATA', byteOffset: 20 });
    const late = createTranscodeStream(null, 'utf-8', { html: true, transportLabel: 'utf-8' });
    await assert.rejects(run(late, split(doc, 7)), { byteOffset: 2020 });
  });
});

describe('decode and transcode streams with detect', () => {
  const texts = [
    bytes('caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9e'),
    bytes('caf\xe9 cr\xe8me'),
    Buffer.from('\ufeffhello', 'utf16le'),
    Buffer.from('\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440! '.repeat(3), 'utf8'),
  ];

  it('give decodeDetected\'s encoding and text for any chunking', async () => {
    for (const input of texts) {
      const whole = decodeDetected(input);
      for (const size of [1, 2, 5, 1 << 16]) {
        const stream = createDecodeStream(null, { detect: true, errorMode: 'replacement' });
        assert.equal((await run(stream, split(input, size))).join(''), whole.text);
        assert.equal(stream.sniffed.encoding, whole.encoding);
      }
    }
  });

  it('detect on a bounded prefix, then stream', () => {
    const transcoder = createTranscoder(null, 'utf-8', { detect: true });
    const chunk = Buffer.alloc(16 * 1024, 0x61);
    const sizes = [];
    for (let i = 0; i < 5; i++) sizes.push(transcoder.transcode(chunk, false).length);
    assert.deepEqual(sizes, [0, 0, 0, 64 * 1024, 16 * 1024]);
    assert.equal(transcoder.sniffed.source, 'detected');
  });

  it('take no label', () => {
    assert.throws(() => createDecodeStream('utf-8', { detect: true }), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
    assert.throws(() => createDecodeStream(null), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => createDecodeStream(7, { html: true }), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => createDecodeStream('nonsense', { html: true }), { name: 'RangeError' });
  });
});
