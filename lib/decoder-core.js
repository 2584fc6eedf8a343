'use strict';
// The decoding shared by TextDecoder, TextDecoderStream and the Node.js
// decoding stream: one native call per chunk, the state between chunks kept
// natively behind a handle, and the API's byte order mark rule on the text.
const native = require('./native.js').load('whatwg_transcode_stream');
const { lowerNames, isUnicode } = require('./encodings.js');

const EMPTY = new Uint8Array(0);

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

class DecoderCore {
  // `dropBom`: whether the first character decoded, when it is U+FEFF, is
  // dropped (the API's rule for UTF-8 and UTF-16, unless ignoreBOM).
  constructor(id, fatal, dropBom) {
    this.id = id;
    this.fatal = fatal;
    this.dropBom = dropBom;
    this.handle = null;
    this.bomPending = dropBom;
  }

  // Back to the state of a new decoder.
  reset() {
    this.handle = null;
    this.bomPending = this.dropBom;
  }

  // A whole input on a fresh decoder: the one-shot converter path.
  whole(bytes) {
    const text = native.decodeWhole(this.id, bytes, (this.fatal ? 1 : 0) | (this.dropBom ? 2 : 0));
    if (text === null) throw malformedError(this.id);
    return text;
  }

  // The text of the next chunk; `last` ends the stream (an incomplete
  // sequence then is malformed) and makes the decoder new again.
  chunk(bytes, last, message) {
    if (this.handle === null) this.handle = native.createDecoder(this.id, this.fatal ? 1 : 0);
    let text = native.decodeChunk(this.handle, bytes || EMPTY, last);
    if (typeof text !== 'string') {
      this.reset();
      throw malformedError(this.id, text, message && message(text));
    }
    if (this.bomPending && text.length !== 0) {
      this.bomPending = false;
      if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    }
    if (last) this.reset();
    return text;
  }
}

module.exports = { DecoderCore, malformedError, native, isUnicode };
