'use strict';
// The decoding shared by TextDecoder, TextDecoderStream and the Node.js
// decoding stream: one native call per chunk, the state between chunks kept
// in a small array passed with each chunk. The rules about byte order marks
// are the native module's: it drops a decoder's own mark (flag `dropBom`)
// and answers sniffBom for the streams and sniffers.
const { streamNative } = require('./stream-native.js');
const { lowerNames } = require('../encodings.js');

const EMPTY = new Uint8Array(0);

let native = null;

// A decoder's state between chunks lives in a Uint8Array of this size that
// the JavaScript object owns.
const DECODER_STATE_SIZE = 16;

// The error of malformed input in fatal mode: a TypeError (as the standard
// has it) with Node's code, the encoding's name and where the malformed
// sequence starts, in bytes from the start of the stream (absent where a
// whole input was decoded in one call and the position was not looked for).
function malformedError(id, byteOffset, message) {
  const name = lowerNames[id];
  const error = new TypeError(message || `The encoded data was not valid for encoding ${name}`);
  error.code = 'ERR_ENCODING_INVALID_ENCODED_DATA';
  error.encoding = name;
  if (byteOffset !== undefined) error.byteOffset = byteOffset;
  return error;
}

// Byte order mark sniffing over the first bytes of a stream (all of it when
// `last`): null while they may still be the start of a mark, else { id,
// length }, id being -1 when there is no mark.
function sniffBom(bytes, last) {
  native ??= streamNative();
  const code = native.sniffBom(bytes, last ? 1 : 0);
  if (code === -1) return null;
  const id = code & 0xff;
  return { id: id === NO_MARK ? -1 : id, length: code >> 8 };
}
const NO_MARK = 255;

class DecoderCore {
  // `dropBom`: whether a mark of the decoder's own encoding at the start of
  // the input is dropped (TextDecoder's rule, unless ignoreBOM; it applies
  // to UTF-8 and UTF-16 only, and the native module knows which).
  constructor(id, fatal, dropBom) {
    native ??= streamNative();
    this.id = id;
    this.fatal = fatal;
    // The encoding's number and the flags of a call, in one number.
    this.wholeCode = id | (((fatal ? 1 : 0) | (dropBom ? 2 : 0)) << 8);
    this.chunkCode = id | (((fatal ? 1 : 0) | (dropBom ? 8 : 0)) << 8);
    this.state = new Uint8Array(DECODER_STATE_SIZE);
    this.fresh = true;
  }

  // Back to the state of a new decoder.
  reset() {
    this.fresh = true;
  }

  // A whole input on a fresh decoder: the one-shot converter path.
  whole(bytes) {
    const text = native.decodeWhole(this.wholeCode, bytes);
    if (text === null) throw malformedError(this.id);
    return text;
  }

  // The text of the next chunk; `last` ends the stream (an incomplete
  // sequence then is malformed) and makes the decoder new again.
  chunk(bytes, last) {
    const code = this.chunkCode | (((last ? 2 : 0) | (this.fresh ? 4 : 0)) << 8);
    this.fresh = false;
    const text = native.decodeChunk(this.state, code, bytes || EMPTY);
    if (typeof text !== 'string') {
      this.reset();
      throw malformedError(this.id, text);
    }
    if (last) this.reset();
    return text;
  }
}

module.exports = { DecoderCore, malformedError, sniffBom };
