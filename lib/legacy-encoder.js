'use strict';
// Encoders for every encoding, which the standard's TextEncoder (UTF-8 only)
// does not offer: the standard's encoders with their two error modes,
// "fatal" (an error naming the first character the encoding cannot
// represent) and "html" (that character as a numeric character reference,
// "&#10003;", as form submission writes it).
//
// The one extension beyond the standard: UTF-16LE and UTF-16BE labels write
// UTF-16 (code units in that byte order, a lone surrogate as U+FFFD, a byte
// order mark with { bom: true }), where the standard's encode would write
// UTF-8 for them.
const { lowerNames } = require('./encodings.js');
const { EncoderCore, targetEncoding } = require('./core/encoder-core.js');
const { toDOMString, dictionary, booleanMember, enumMember, illegalInvocation, webidlPrototype, uint8ArrayArg } = require('./core/webidl.js');

// The constructor's arguments: (label = "utf-8", { errorMode = "fatal", bom = false }).
function encoderFor(label, options) {
  const text = label === undefined ? 'utf-8' : toDOMString(label);
  const dict = dictionary(options, 'options');
  const bom = booleanMember(dict, 'bom');
  const mode = enumMember(dict, 'errorMode', ['fatal', 'html']);
  return { core: new EncoderCore(targetEncoding(text), mode === 'html', bom), mode, bom };
}

class LegacyTextEncoder {
  #core;
  #mode;
  #doNotFlush = false;

  constructor(label = undefined, options = undefined) {
    const { core, mode } = encoderFor(label, options);
    this.#core = core;
    this.#mode = mode;
  }

  get encoding() {
    if (!(#core in this)) throw illegalInvocation('LegacyTextEncoder');
    return lowerNames[this.#core.id];
  }

  get errorMode() {
    if (!(#core in this)) throw illegalInvocation('LegacyTextEncoder');
    return this.#mode;
  }

  // The text's bytes. With { stream: true } the encoder keeps its state for
  // the next call (a trailing high surrogate, ISO-2022-JP's mode); a call
  // without it ends the stream.
  encode(input = '', options = undefined) {
    if (!(#core in this)) throw illegalInvocation('LegacyTextEncoder');
    const text = typeof input === 'string' ? input : toDOMString(input);
    // The common call first: a whole text on a new encoder.
    if (options === undefined && !this.#doNotFlush) return this.#core.whole(text);
    const stream = options === undefined ? false : booleanMember(dictionary(options, 'options'), 'stream');
    const core = this.#core;
    if (!this.#doNotFlush) {
      core.reset();
      if (!stream) return core.whole(text);
    }
    this.#doNotFlush = stream;
    try {
      return core.chunk(text, !stream);
    } catch (error) {
      this.#doNotFlush = false;
      throw error;
    }
  }

  // As much of the text as fits, whole characters only, on a fresh encoder
  // that ends the stream within the room (ISO-2022-JP's return to ASCII
  // included): { read, written }, read in UTF-16 units.
  encodeInto(source, destination) {
    if (!(#core in this)) throw illegalInvocation('LegacyTextEncoder');
    const text = toDOMString(source);
    uint8ArrayArg(destination, 'destination');
    if (this.#doNotFlush) {
      this.#doNotFlush = false;
      this.#core.reset();
    }
    return this.#core.into(text, destination);
  }
}
webidlPrototype(LegacyTextEncoder, ['encoding', 'errorMode', 'encode', 'encodeInto']);

// A TransformStream of strings to bytes in any encoding.
class LegacyTextEncoderStream {
  #core;
  #mode;
  #transform;

  constructor(label = undefined, options = undefined) {
    const { core, mode } = encoderFor(label, options);
    this.#core = core;
    this.#mode = mode;
    this.#transform = new TransformStream({
      transform(chunk, controller) {
        const bytes = core.chunk(toDOMString(chunk), false);
        if (bytes.length !== 0) controller.enqueue(bytes);
      },
      flush(controller) {
        const bytes = core.chunk('', true);
        if (bytes.length !== 0) controller.enqueue(bytes);
      },
    });
  }

  get encoding() {
    if (!(#core in this)) throw illegalInvocation('LegacyTextEncoderStream');
    return lowerNames[this.#core.id];
  }

  get errorMode() {
    if (!(#core in this)) throw illegalInvocation('LegacyTextEncoderStream');
    return this.#mode;
  }

  get readable() {
    if (!(#core in this)) throw illegalInvocation('LegacyTextEncoderStream');
    return this.#transform.readable;
  }

  get writable() {
    if (!(#core in this)) throw illegalInvocation('LegacyTextEncoderStream');
    return this.#transform.writable;
  }
}
webidlPrototype(LegacyTextEncoderStream, ['encoding', 'errorMode', 'readable', 'writable']);

module.exports = { LegacyTextEncoder, LegacyTextEncoderStream, encoderFor };
