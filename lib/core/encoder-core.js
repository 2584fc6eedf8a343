'use strict';
// The encoding shared by the legacy encoders and the Node.js encoding stream:
// one native call per chunk into a block the JavaScript side owns (a small
// output is then one copy on the JavaScript heap, not a Buffer made through
// Node-API), the encoder's state between chunks in a small array.
const { streamNative } = require('./stream-native.js');
const { requireEncoding, notSupported, REPLACEMENT, UTF8, UTF16BE, UTF16LE, lowerNames } = require('../encodings.js');
const { typeError } = require('./webidl.js');

let native = null;

// The block an output is written into when it fits; a longer one comes back
// as a Buffer of its own.
const SCRATCH_SIZE = 16 * 1024;
const scratch = new Uint8Array(SCRATCH_SIZE);
function scratchBlock() {
  return scratch;
}

// The flags of the native calls, the shift that puts them above the
// encoding's number, and the size of the Uint8Array the JavaScript object
// keeps an encoder's state in between chunks (a whole text needs none): the
// stream module's numbers.
let FLAG_HTML, FLAG_BOM, FLAG_LAST, FLAG_FRESH, SHIFT, ENCODER_STATE_SIZE;

function loadNative() {
  native = streamNative();
  ({ html: FLAG_HTML, bom: FLAG_BOM, last: FLAG_LAST, fresh: FLAG_FRESH } = native.protocol.encodeChunk);
  SHIFT = native.protocol.call.flagsShift;
  ENCODER_STATE_SIZE = native.protocol.stateSize.encoder;
}
// Where encodeInto leaves [read, written, code point of a failure or -1].
const intoResult = new Float64Array(3);

function hex(codePoint) {
  return `U+${codePoint.toString(16).toUpperCase().padStart(4, '0')}`;
}

// The error of a character the encoding cannot represent, in fatal mode: a
// TypeError naming the character and where it is in the stream.
// `where` is 'index' (UTF-16 units of the text written so far) or
// 'byteOffset' (bytes of the input, when transcoding).
function unmappableError(id, codePoint, where, offset) {
  const name = lowerNames[id];
  const place = where === 'index' ? `index ${offset}` : `byte ${offset}`;
  const error = new TypeError(`${hex(codePoint)} at ${place} cannot be encoded in ${name}`);
  error.code = 'ERR_ENCODING_UNMAPPABLE';
  error.encoding = name;
  error.codePoint = codePoint;
  error[where] = offset;
  return error;
}

// The target encoding of an encoder: RangeError for a label no encoding has
// and for the replacement encoding, which writes nothing.
function targetEncoding(label) {
  const id = requireEncoding(label);
  if (id === REPLACEMENT) throw notSupported(label, ' as a target: replacement only decodes');
  return id;
}

// Whether an encoder writes a byte order mark first: only UTF-8 and UTF-16
// have one. Asking for it in another encoding is an error rather than a
// mark silently left out, since the reader of those bytes would find none.
function wantsBom(id, bom) {
  if (!bom) return false;
  if (id === UTF8 || id === UTF16BE || id === UTF16LE) return true;
  throw typeError(`The "options.bom" property must be false for ${lowerNames[id]}, which has no byte order mark ` +
    '(only UTF-8, UTF-16LE and UTF-16BE have one). Received true', 'ERR_INVALID_ARG_VALUE');
}

// What a native encoding call returned, as bytes: a count of bytes written
// into the scratch block (copied out), or a Buffer of its own.
function bytesFrom(result, block) {
  return typeof result === 'number' ? block.slice(0, result) : result;
}

// The same as a plain Uint8Array, whatever its length, as the encoders'
// encode() returns it.
function uint8ArrayFrom(result, block) {
  if (typeof result === 'number') return block.slice(0, result);
  return new Uint8Array(result.buffer, result.byteOffset, result.length);
}

class EncoderCore {
  constructor(id, html, bom) {
    if (native === null) loadNative();
    this.id = id;
    this.flags = (html ? FLAG_HTML : 0) | (wantsBom(id, bom) ? FLAG_BOM : 0);
    // The encoding's number and the flags of a call, in one number.
    this.code = id | (this.flags << SHIFT);
    this.wholeCode = id | ((this.flags | FLAG_LAST | FLAG_FRESH) << SHIFT);
    this.state = new Uint8Array(ENCODER_STATE_SIZE);
    this.fresh = true;
  }

  reset() {
    this.fresh = true;
  }

  // The bytes of a whole text, on a fresh encoder.
  whole(text) {
    const result = native.encodeChunk(null, this.wholeCode, text, scratch);
    if (typeof result === 'number') return scratch.slice(0, result);
    if (Array.isArray(result)) throw unmappableError(this.id, result[1], 'index', result[0]);
    return uint8ArrayFrom(result, scratch);
  }

  // The bytes of the next chunk; `last` ends the stream (ISO-2022-JP goes
  // back to ASCII, a held high surrogate becomes U+FFFD) and makes the
  // encoder new again.
  chunk(text, last) {
    const code = this.code | (((last ? FLAG_LAST : 0) | (this.fresh ? FLAG_FRESH : 0)) << SHIFT);
    this.fresh = false;
    const block = scratchBlock();
    const result = native.encodeChunk(this.state, code, text, block);
    if (Array.isArray(result)) {
      this.reset();
      throw unmappableError(this.id, result[1], 'index', result[0]);
    }
    if (last) this.reset();
    return uint8ArrayFrom(result, block);
  }

  // As much of the text as fits whole into `destination`, on a fresh encoder
  // that ends the stream there: { read, written }.
  into(text, destination) {
    native.encodeInto(this.code, text, destination, intoResult);
    if (intoResult[2] !== -1) throw unmappableError(this.id, intoResult[2], 'index', intoResult[0]);
    return { read: intoResult[0], written: intoResult[1] };
  }
}

module.exports = { EncoderCore, targetEncoding, unmappableError, bytesFrom, scratchBlock, wantsBom };
