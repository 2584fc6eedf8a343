'use strict';
// The stateful API's functions and the label helpers refuse bad arguments
// as Node's own functions do: a TypeError or RangeError with Node's code,
// whose message names the argument (or, for a label no encoding has, the
// label). The three core functions keep their own codes and messages
// (test/js/bad-input.test.js).
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { transcode } = require('./support.js');

const {
  TextDecoder, TextDecoderStream, TextEncoder, LegacyTextEncoder, LegacyTextEncoderStream,
  createDecodeStream, createEncodeStream, createTranscodeStream, canonicalName, isSupported,
} = transcode;

const bytes = new Uint8Array(2);

// [call, error name, code, what the message must contain]
const cases = [
  ['new TextDecoder("nope")', () => new TextDecoder('nope'), 'RangeError', 'ERR_ENCODING_NOT_SUPPORTED', '"nope"'],
  ['new TextDecoder("replacement")', () => new TextDecoder('replacement'), 'RangeError', 'ERR_ENCODING_NOT_SUPPORTED', '"replacement"'],
  ['new TextDecoder("utf-8", 1)', () => new TextDecoder('utf-8', 1), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"options"'],
  ['TextDecoder#decode(42)', () => new TextDecoder().decode(42), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"input"'],
  ['TextDecoder#decode("ab")', () => new TextDecoder().decode('ab'), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"input"'],
  ['TextDecoder#decode(bytes, 1)', () => new TextDecoder().decode(bytes, 1), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"options"'],
  ['TextDecoder#decode on another object', () => TextDecoder.prototype.decode.call({}, bytes), 'TypeError', 'ERR_INVALID_THIS', '"this"'],
  ['new TextDecoderStream("nope")', () => new TextDecoderStream('nope'), 'RangeError', 'ERR_ENCODING_NOT_SUPPORTED', '"nope"'],
  ['new TextDecoderStream("utf-8", 1)', () => new TextDecoderStream('utf-8', 1), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"options"'],
  ['TextEncoder#encodeInto("a", [])', () => new TextEncoder().encodeInto('a', []), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"destination"'],
  ['TextEncoder#encodeInto("a", Uint16Array)', () => new TextEncoder().encodeInto('a', new Uint16Array(2)), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"destination"'],
  ['new LegacyTextEncoder("nope")', () => new LegacyTextEncoder('nope'), 'RangeError', 'ERR_ENCODING_NOT_SUPPORTED', '"nope"'],
  ['new LegacyTextEncoder("iso-2022-kr")', () => new LegacyTextEncoder('iso-2022-kr'), 'RangeError', 'ERR_ENCODING_NOT_SUPPORTED', '"iso-2022-kr"'],
  ['new LegacyTextEncoder("utf-8", 1)', () => new LegacyTextEncoder('utf-8', 1), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"options"'],
  ['new LegacyTextEncoder("utf-8", { errorMode })', () => new LegacyTextEncoder('utf-8', { errorMode: 'replacement' }), 'TypeError', 'ERR_INVALID_ARG_VALUE', '"options.errorMode"'],
  ['new LegacyTextEncoder("big5", { bom })', () => new LegacyTextEncoder('big5', { bom: true }), 'TypeError', 'ERR_INVALID_ARG_VALUE', '"options.bom"'],
  ['LegacyTextEncoder#encode("a", 1)', () => new LegacyTextEncoder().encode('a', 1), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"options"'],
  ['LegacyTextEncoder#encodeInto("a", null)', () => new LegacyTextEncoder().encodeInto('a', null), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"destination"'],
  ['LegacyTextEncoder#encode on another object', () => LegacyTextEncoder.prototype.encode.call(new TextEncoder(), 'a'), 'TypeError', 'ERR_INVALID_THIS', '"this"'],
  ['new LegacyTextEncoderStream("nope")', () => new LegacyTextEncoderStream('nope'), 'RangeError', 'ERR_ENCODING_NOT_SUPPORTED', '"nope"'],
  ['new LegacyTextEncoderStream("utf-8", { errorMode })', () => new LegacyTextEncoderStream('utf-8', { errorMode: 1 }), 'TypeError', 'ERR_INVALID_ARG_VALUE', '"options.errorMode"'],
  ['createDecodeStream()', () => createDecodeStream(), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"label"'],
  ['createDecodeStream(932)', () => createDecodeStream(932), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"label"'],
  ['createDecodeStream("nope")', () => createDecodeStream('nope'), 'RangeError', 'ERR_ENCODING_NOT_SUPPORTED', '"nope"'],
  ['createDecodeStream("utf-8", "fatal")', () => createDecodeStream('utf-8', 'fatal'), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"options"'],
  ['createDecodeStream("utf-8", { errorMode })', () => createDecodeStream('utf-8', { errorMode: 'html' }), 'TypeError', 'ERR_INVALID_ARG_VALUE', '"options.errorMode"'],
  ['createEncodeStream(null)', () => createEncodeStream(null), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"label"'],
  ['createEncodeStream("replacement")', () => createEncodeStream('replacement'), 'RangeError', 'ERR_ENCODING_NOT_SUPPORTED', '"replacement"'],
  ['createEncodeStream("utf-8", { errorMode })', () => createEncodeStream('utf-8', { errorMode: 'replacement' }), 'TypeError', 'ERR_INVALID_ARG_VALUE', '"options.errorMode"'],
  ['createEncodeStream("gbk", { bom })', () => createEncodeStream('gbk', { bom: true }), 'TypeError', 'ERR_INVALID_ARG_VALUE', '"options.bom"'],
  ['createTranscodeStream(undefined, "utf-8")', () => createTranscodeStream(undefined, 'utf-8'), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"from"'],
  ['createTranscodeStream("utf-8")', () => createTranscodeStream('utf-8'), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"to"'],
  ['createTranscodeStream("nope", "utf-8")', () => createTranscodeStream('nope', 'utf-8'), 'RangeError', 'ERR_ENCODING_NOT_SUPPORTED', '"nope"'],
  ['createTranscodeStream("utf-8", "utf-8", 1)', () => createTranscodeStream('utf-8', 'utf-8', 1), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"options"'],
  ['createTranscodeStream(…, { decodeErrorMode })', () => createTranscodeStream('utf-8', 'utf-8', { decodeErrorMode: 'html' }), 'TypeError', 'ERR_INVALID_ARG_VALUE', '"options.decodeErrorMode"'],
  ['createTranscodeStream(…, { encodeErrorMode })', () => createTranscodeStream('utf-8', 'utf-8', { encodeErrorMode: 'replacement' }), 'TypeError', 'ERR_INVALID_ARG_VALUE', '"options.encodeErrorMode"'],
  ['canonicalName()', () => canonicalName(), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"label"'],
  ['canonicalName(new String("utf-8"))', () => canonicalName(new String('utf-8')), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"label"'],
  ['isSupported(1)', () => isSupported(1), 'TypeError', 'ERR_INVALID_ARG_TYPE', '"label"'],
];

describe('bad arguments to the stateful API and the label helpers', () => {
  it('are refused with Node\'s error codes, naming the argument', () => {
    for (const [call, fn, name, code, named] of cases) {
      assert.throws(fn, (err) => {
        assert.equal(err.name, name, call);
        assert.equal(err.code, code, `${call}: ${err.message}`);
        assert.ok(err.message.includes(named), `${call}: ${err.message}`);
        return true;
      }, call);
    }
  });

});
