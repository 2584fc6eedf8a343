'use strict';
// TextEncoder and TextEncoderStream as the Encoding Standard defines them
// (https://encoding.spec.whatwg.org/#interface-textencoder): UTF-8 only.
// The UTF-8 itself is written by the runtime's own encoder, which is exact
// (UTF-8 has one right answer, lone surrogates as U+FFFD) and vectorised;
// what these classes add is the standard's interface around it.
const { TextEncoder: RuntimeTextEncoder } = require('util');
const { toDOMString, illegalInvocation, webidlPrototype, uint8ArrayArg } = require('./core/webidl.js');

const utf8 = new RuntimeTextEncoder();
const REPLACEMENT_CHARACTER = Uint8Array.of(0xef, 0xbf, 0xbd);

class TextEncoder {
  #brand = true;

  get encoding() {
    if (!(#brand in this)) throw illegalInvocation('TextEncoder');
    return 'utf-8';
  }

  encode(input = '') {
    if (!(#brand in this)) throw illegalInvocation('TextEncoder');
    // (The runtime's encode converts its argument to a string itself.)
    return utf8.encode(input);
  }

  encodeInto(source, destination) {
    if (!(#brand in this)) throw illegalInvocation('TextEncoder');
    const text = toDOMString(source);
    uint8ArrayArg(destination, 'destination');
    return utf8.encodeInto(text, destination);
  }
}
webidlPrototype(TextEncoder, ['encoding', 'encode', 'encodeInto']);

// Holds a high surrogate at the end of a chunk for the next one, so that a
// pair split between chunks becomes one character; a lone one becomes
// U+FFFD. Shared with the legacy encoders' streams.
class SurrogateCarry {
  constructor() {
    this.pending = '';
  }

  // The chunk's text with the pending unit in front and a trailing high
  // surrogate held back.
  take(text) {
    if (this.pending !== '') {
      text = this.pending + text;
      this.pending = '';
    }
    const last = text.length === 0 ? 0 : text.charCodeAt(text.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) {
      this.pending = text.slice(-1);
      return text.slice(0, -1);
    }
    return text;
  }
}

class TextEncoderStream {
  #transform;

  constructor() {
    const carry = new SurrogateCarry();
    this.#transform = new TransformStream({
      transform(chunk, controller) {
        const text = carry.take(toDOMString(chunk));
        if (text.length !== 0) controller.enqueue(utf8.encode(text));
      },
      flush(controller) {
        if (carry.pending !== '') controller.enqueue(REPLACEMENT_CHARACTER.slice());
      },
    });
  }

  get encoding() {
    if (!(#transform in this)) throw illegalInvocation('TextEncoderStream');
    return 'utf-8';
  }

  get readable() {
    if (!(#transform in this)) throw illegalInvocation('TextEncoderStream');
    return this.#transform.readable;
  }

  get writable() {
    if (!(#transform in this)) throw illegalInvocation('TextEncoderStream');
    return this.#transform.writable;
  }
}
webidlPrototype(TextEncoderStream, ['encoding', 'readable', 'writable']);

module.exports = { TextEncoder, TextEncoderStream, SurrogateCarry };
