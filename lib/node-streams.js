'use strict';
// Node.js streams over the converter, for stream.pipeline() and for await:
// bytes to strings, strings to bytes, and bytes to bytes (transcoded inside
// the converter, with no JavaScript string in between). Each chunk is one
// native call; what a chunk ends inside of (a partial sequence, a high
// surrogate, ISO-2022-JP's mode) is carried to the next, and the end of the
// input ends the stream as the standard says: an incomplete sequence there
// is malformed.
//
// A malformed input (in fatal mode) or a character the target cannot
// represent (in fatal mode) destroys the stream with a TypeError that says
// where: `byteOffset` (bytes from the start of the input) for malformed
// input; `codePoint` and `index` (UTF-16 units of the text written) or
// `byteOffset` (of the input, when transcoding) for an unmappable character.
const { Transform } = require('node:stream');
const { requireEncoding, labelArgument, lowerNames } = require('./encodings.js');
const { DecoderCore, malformedError, sniffBom } = require('./core/decoder-core.js');
const { EncoderCore, targetEncoding, unmappableError, bytesFrom, scratchBlock, wantsBom } = require('./core/encoder-core.js');
const { streamNative } = require('./core/stream-native.js');
const { EncodingDecision } = require('./html-sniff.js');

const {
  toDOMString, dictionary, booleanMember, enumMember, typeError, describe, isUint8Array, uint8ArrayArg, unsharedBytes,
} = require('./core/webidl.js');

function sourceEncoding(label, name) {
  return requireEncoding(labelArgument(label, name));
}

function malformedMessage(id, offset) {
  return `malformed ${lowerNames[id]} input at byte ${offset}`;
}

// Byte order mark sniffing over the first chunks, as decode() and
// encodeWithBuffer() do it (the native module's sniffBom): a mark overrides
// the label and is removed. Bytes that may still be the start of a mark are
// held until the next chunk decides, in a copy of their own: the caller may
// fill its buffer again, or transfer it, as soon as the write that handed
// them over is done.
class BomSniffer {
  constructor() {
    this.held = null;
  }

  // Null while undecided; else { id (-1: no mark), length, bytes }, where
  // bytes is the input from the start, mark included.
  feed(bytes, last) {
    const data = this.held === null ? bytes : Buffer.concat([this.held, bytes]);
    this.held = null;
    const sniff = sniffBom(data, last);
    if (sniff === null) {
      this.held = new Uint8Array(data);
      return null;
    }
    return { id: sniff.id, length: sniff.length, bytes: data };
  }
}

const EMPTY = new Uint8Array(0);

// A chunk's bytes; those of shared memory are copied, so that the converter
// reads one consistent input while another thread writes the memory.
function asBytes(chunk) {
  if (isUint8Array(chunk)) return unsharedBytes(chunk);
  throw typeError(`The chunk must be a Buffer or Uint8Array. Received ${describe(chunk)}`, 'ERR_INVALID_ARG_TYPE');
}

function asText(chunk) {
  if (typeof chunk === 'string') return chunk;
  throw typeError(`The chunk must be a string. Received ${describe(chunk)}`, 'ERR_INVALID_ARG_TYPE');
}

// Bytes to strings. Options: errorMode 'fatal' (the default) or
// 'replacement' (U+FFFD for each malformed sequence), html and detect (the
// encoding sniffed or detected from the first bytes, see EncodingDecision;
// the stream's `sniffed` then says which and why), and the options of
// stream.Transform.
function createDecodeStream(label, options = undefined) {
  const dict = dictionary(options, 'options');
  const decision = EncodingDecision.of(label, dict, 'label');
  let labelled = decision === null ? sourceEncoding(label, 'label') : -1;
  const fatal = enumMember(dict, 'errorMode', ['fatal', 'replacement']) === 'fatal';
  const sniffer = new BomSniffer();
  let core = null;
  let base = 0;
  const decode = (transform, bytes, last) => {
    if (core === null) {
      if (labelled === -1) {
        const decided = decision.feed(bytes, last);
        if (decided === null) return;
        ({ id: labelled, bytes } = decided);
        transform.sniffed = { encoding: lowerNames[labelled], source: decided.source };
      }
      const sniff = sniffer.feed(bytes, last);
      if (sniff === null) return;
      core = new DecoderCore(sniff.id === -1 ? labelled : sniff.id, fatal, false);
      base = sniff.length;
      bytes = sniff.bytes.subarray(sniff.length);
    }
    try {
      const text = core.chunk(bytes, last);
      if (text.length !== 0) transform.push(text, 'utf8');
    } catch (error) {
      if (error.byteOffset === undefined) throw error;
      const offset = base + error.byteOffset;
      throw malformedError(core.id, offset, malformedMessage(core.id, offset));
    }
  };
  return chunkTransform(dict, { encoding: 'utf8' }, asBytes, EMPTY, decode);
}

// The caller's options for stream.Transform, without ours.
function streamOptions(dict) {
  if (dict === undefined) return {};
  const { errorMode: _a, decodeErrorMode: _b, encodeErrorMode: _c, bom: _d, html: _e, detect: _f, transportLabel: _g, tld: _h,
    allowUTF8: _i, ...rest } = dict;
  return rest;
}

// A Transform that hands each chunk, checked by `accept`, to
// `step(transform, chunk, last)`, and `end` (an empty chunk) with last set
// when the input ends; a throw of either ends the stream with that error.
function chunkTransform(dict, own, accept, end, step) {
  const run = (transform, chunk, last, callback) => {
    try {
      step(transform, last ? chunk : accept(chunk), last);
    } catch (error) {
      return callback(error);
    }
    callback();
  };
  return new Transform({
    ...streamOptions(dict),
    ...own,
    transform(chunk, _encoding, callback) {
      run(this, chunk, false, callback);
    },
    flush(callback) {
      run(this, end, true, callback);
    },
  });
}

// Strings to bytes. Options: errorMode 'fatal' (the default) or 'html'
// (numeric character references), bom (UTF-16 only: write a byte order mark
// first), and the options of stream.Transform.
function createEncodeStream(label, options = undefined) {
  const dict = dictionary(options, 'options');
  const id = targetEncoding(labelArgument(label, 'label'));
  const html = enumMember(dict, 'errorMode', ['fatal', 'html']) === 'html';
  const core = new EncoderCore(id, html, booleanMember(dict, 'bom'));
  return chunkTransform(dict, { decodeStrings: false }, asText, '', (transform, text, last) => {
    const bytes = core.chunk(text, last);
    if (bytes.length !== 0) transform.push(bytes);
  });
}

// Bytes to bytes, inside the converter, driven chunk by chunk by the
// caller: transcode(bytes, last) returns the output bytes of that chunk or
// throws the error createTranscodeStream ends its stream with. Given a
// block of the caller's, transcode(bytes, last, block) returns output that
// fits there as a view of it (valid until the block is used again), which
// spares a new buffer for every chunk. Once the first bytes have been given,
// `started` is true, `source` is the encoding the input is decoded from (a
// byte order mark's, when there is one) and `markLength` the length of that
// mark; with html or detect, `sniffed` says which encoding the first bytes
// gave and why. The options are those of createTranscodeStream, without the
// stream's own.
function createTranscoder(from, to, options = undefined) {
  const dict = dictionary(options, 'options');
  const decision = EncodingDecision.of(from, dict, 'from');
  const labelled = decision === null ? sourceEncoding(from, 'from') : -1;
  const target = targetEncoding(labelArgument(to, 'to'));
  const fatal = enumMember(dict, 'decodeErrorMode', ['fatal', 'replacement']) === 'fatal';
  const html = enumMember(dict, 'encodeErrorMode', ['fatal', 'html']) === 'html';
  const bom = wantsBom(target, booleanMember(dict, 'bom'));
  const native = streamNative();
  // transcodeChunk's flags; its state is a decoder's, then an encoder's.
  const { fatal: TRANSCODE_FATAL, html: TRANSCODE_HTML, bom: TRANSCODE_BOM, last: TRANSCODE_LAST, fresh: TRANSCODE_FRESH } =
    native.protocol.transcodeChunk;
  const flags = (fatal ? TRANSCODE_FATAL : 0) | (html ? TRANSCODE_HTML : 0) | (bom ? TRANSCODE_BOM : 0);
  const sniffer = new BomSniffer();
  const state = new Uint8Array(native.protocol.stateSize.transcoder);
  const transcoder = {
    source: labelled,
    target,
    markLength: 0,
    started: false,
    sniffed: null,
    transcode(bytes, last, into = undefined) {
      bytes = asBytes(bytes);
      if (into !== undefined) uint8ArrayArg(into, 'into');
      let fresh = 0;
      if (!transcoder.started) {
        if (transcoder.source === -1) {
          const decided = decision.feed(bytes, last);
          if (decided === null) return EMPTY;
          ({ id: transcoder.source, bytes } = decided);
          transcoder.sniffed = { encoding: lowerNames[transcoder.source], source: decided.source };
        }
        const sniff = sniffer.feed(bytes, last);
        if (sniff === null) return EMPTY;
        if (sniff.id !== -1) transcoder.source = sniff.id;
        transcoder.markLength = sniff.length;
        bytes = sniff.bytes.subarray(sniff.length);
        transcoder.started = true;
        fresh = TRANSCODE_FRESH;
      }
      const { source, markLength } = transcoder;
      const block = into === undefined ? scratchBlock() : into;
      const result = native.transcodeChunk(state, source, target, bytes, flags | fresh | (last ? TRANSCODE_LAST : 0), block);
      if (Array.isArray(result)) {
        const offset = markLength + result[1];
        if (result[0] === 0) throw malformedError(source, offset, malformedMessage(source, offset));
        throw unmappableError(target, result[2], 'byteOffset', offset);
      }
      if (into !== undefined && typeof result === 'number') return into.subarray(0, result);
      return bytesFrom(result, block);
    },
  };
  return transcoder;
}

// Bytes to bytes, inside the converter. A byte order mark at the start
// overrides `from` and is removed, as in encodeWithBuffer(). Options:
// decodeErrorMode 'fatal' (the default) or 'replacement', encodeErrorMode
// 'fatal' (the default) or 'html', bom (a UTF-16 target: write a byte order
// mark first), html and detect (as createDecodeStream takes them), and the
// options of stream.Transform.
function createTranscodeStream(from, to, options = undefined) {
  const dict = dictionary(options, 'options');
  const transcoder = createTranscoder(from, to, dict);
  return chunkTransform(dict, {}, (chunk) => chunk, EMPTY, (transform, bytes, last) => {
    const out = transcoder.transcode(bytes, last);
    if (transform.sniffed === undefined && transcoder.sniffed !== null) transform.sniffed = transcoder.sniffed;
    if (out.length !== 0) transform.push(out);
  });
}

module.exports = { createDecodeStream, createEncodeStream, createTranscodeStream, createTranscoder, BomSniffer };
