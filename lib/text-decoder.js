'use strict';
// TextDecoder and TextDecoderStream as the Encoding Standard defines them
// (https://encoding.spec.whatwg.org/#interface-textdecoder), for every
// encoding but replacement, with the converter's exact decoders.
const { requireEncoding, notSupported, REPLACEMENT, lowerNames } = require('./encodings.js');
const { DecoderCore } = require('./core/decoder-core.js');
const { toDOMString, dictionary, booleanMember, bytesOf, illegalInvocation, webidlPrototype } = require('./core/webidl.js');

// The constructor's label: RangeError for one no encoding has and for the
// replacement encoding's labels.
function decoderEncoding(text) {
  const id = requireEncoding(text);
  if (id === REPLACEMENT) throw notSupported(text);
  return id;
}

// The decoder core for the constructor's arguments, converted in Web IDL's
// order (the label, then the options' members), before the label is looked up.
function coreFor(label, options) {
  const text = label === undefined ? 'utf-8' : toDOMString(label);
  const dict = dictionary(options, 'options');
  const fatal = booleanMember(dict, 'fatal');
  const ignoreBOM = booleanMember(dict, 'ignoreBOM');
  const id = decoderEncoding(text);
  return { core: new DecoderCore(id, fatal, !ignoreBOM), ignoreBOM };
}

class TextDecoder {
  #core;
  #ignoreBOM;
  #doNotFlush = false;

  constructor(label = undefined, options = undefined) {
    const { core, ignoreBOM } = coreFor(label, options);
    this.#core = core;
    this.#ignoreBOM = ignoreBOM;
  }

  get encoding() {
    if (!(#core in this)) throw illegalInvocation('TextDecoder');
    return lowerNames[this.#core.id];
  }

  get fatal() {
    if (!(#core in this)) throw illegalInvocation('TextDecoder');
    return this.#core.fatal;
  }

  get ignoreBOM() {
    if (!(#core in this)) throw illegalInvocation('TextDecoder');
    return this.#ignoreBOM;
  }

  decode(input = undefined, options = undefined) {
    if (!(#core in this)) throw illegalInvocation('TextDecoder');
    // The common call first: a whole input, no options, on a new decoder.
    if (options === undefined && !this.#doNotFlush && input !== undefined) return this.#core.whole(bytesOf(input, 'input'));
    const bytes = input === undefined ? undefined : bytesOf(input, 'input');
    const stream = options === undefined ? false : booleanMember(dictionary(options, 'options'), 'stream');
    const core = this.#core;
    if (!this.#doNotFlush) {
      // A new decoder: a whole input takes the one-shot path.
      core.reset();
      if (!stream) return bytes === undefined ? '' : core.whole(bytes);
    }
    this.#doNotFlush = stream;
    try {
      return core.chunk(bytes, !stream);
    } catch (error) {
      // A malformed input ends the stream: the next call starts anew.
      this.#doNotFlush = false;
      throw error;
    }
  }
}
webidlPrototype(TextDecoder, ['encoding', 'fatal', 'ignoreBOM', 'decode']);

class TextDecoderStream {
  #core;
  #ignoreBOM;
  #transform;

  constructor(label = undefined, options = undefined) {
    const { core, ignoreBOM } = coreFor(label, options);
    this.#core = core;
    this.#ignoreBOM = ignoreBOM;
    this.#transform = new TransformStream({
      transform: (chunk, controller) => {
        // Web IDL's conversion of the chunk: a TypeError errors both sides.
        const text = core.chunk(bytesOf(chunk, 'chunk'), false);
        if (text.length !== 0) controller.enqueue(text);
      },
      flush: (controller) => {
        const text = core.chunk(undefined, true);
        if (text.length !== 0) controller.enqueue(text);
      },
    });
  }

  get encoding() {
    if (!(#core in this)) throw illegalInvocation('TextDecoderStream');
    return lowerNames[this.#core.id];
  }

  get fatal() {
    if (!(#core in this)) throw illegalInvocation('TextDecoderStream');
    return this.#core.fatal;
  }

  get ignoreBOM() {
    if (!(#core in this)) throw illegalInvocation('TextDecoderStream');
    return this.#ignoreBOM;
  }

  get readable() {
    if (!(#core in this)) throw illegalInvocation('TextDecoderStream');
    return this.#transform.readable;
  }

  get writable() {
    if (!(#core in this)) throw illegalInvocation('TextDecoderStream');
    return this.#transform.writable;
  }
}
webidlPrototype(TextDecoderStream, ['encoding', 'fatal', 'ignoreBOM', 'readable', 'writable']);

module.exports = { TextDecoder, TextDecoderStream };
