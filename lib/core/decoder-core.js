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
// The flags of the native calls, the shift that puts them above the
// encoding's number, the layout of sniffBom's answer, and the size of the
// Uint8Array the JavaScript object keeps a decoder's state in between
// chunks: the stream module's numbers.
let WHOLE, CHUNK, BOM, SHIFT, DECODER_STATE_SIZE;
// A chunk call's `last` and `fresh` bits, already shifted into place.
let CHUNK_LAST, CHUNK_FRESH;

function loadNative() {
  native = streamNative();
  ({ decodeWhole: WHOLE, decodeChunk: CHUNK, sniffBom: BOM, call: { flagsShift: SHIFT } } = native.protocol);
  DECODER_STATE_SIZE = native.protocol.stateSize.decoder;
  CHUNK_LAST = CHUNK.last << SHIFT;
  CHUNK_FRESH = CHUNK.fresh << SHIFT;
}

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
  if (native === null) loadNative();
  const code = native.sniffBom(bytes, last ? 1 : 0);
  if (code === -1) return null;
  const id = code & ((1 << BOM.lengthShift) - 1);
  return { id: id === BOM.none ? -1 : id, length: code >> BOM.lengthShift };
}

class DecoderCore {
  // `dropBom`: whether a mark of the decoder's own encoding at the start of
  // the input is dropped (TextDecoder's rule, unless ignoreBOM; it applies
  // to UTF-8 and UTF-16 only, and the native module knows which).
  constructor(id, fatal, dropBom) {
    if (native === null) loadNative();
    this.id = id;
    this.fatal = fatal;
    // The encoding's number and the flags of a call, in one number.
    this.wholeCode = id | (((fatal ? WHOLE.fatal : 0) | (dropBom ? WHOLE.dropBom : 0)) << SHIFT);
    this.chunkCode = id | (((fatal ? CHUNK.fatal : 0) | (dropBom ? CHUNK.dropBom : 0)) << SHIFT);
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
    const code = this.chunkCode | (last ? CHUNK_LAST : 0) | (this.fresh ? CHUNK_FRESH : 0);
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
