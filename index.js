'use strict';
// Loads the native addon (see lib/core/native.js for where it is looked for) and
// re-exports its three functions.
const native = require('./lib/core/native.js');
const addon = native.load('whatwg_transcode');

module.exports = {
  encode: addon.encode,
  encodeWithBuffer: addon.encodeWithBuffer,
  decode: addon.decode,
};

// The rest of the API, read from lib/ when one of these names is first read.
// The stateful part (TextDecoder, the encoders, the streams, detection) runs
// on a second native module, which is loaded only when the first decoder,
// encoder, stream or detection needs it (lib/core/stream-native.js). The
// names are not enumerable, so that the exports object lists the three
// functions as it always has.
const lazy = {
  TextDecoder: () => require('./lib/text-decoder.js').TextDecoder,
  TextDecoderStream: () => require('./lib/text-decoder.js').TextDecoderStream,
  TextEncoder: () => require('./lib/text-encoder.js').TextEncoder,
  TextEncoderStream: () => require('./lib/text-encoder.js').TextEncoderStream,
  LegacyTextEncoder: () => require('./lib/legacy-encoder.js').LegacyTextEncoder,
  LegacyTextEncoderStream: () => require('./lib/legacy-encoder.js').LegacyTextEncoderStream,
  createDecodeStream: () => require('./lib/node-streams.js').createDecodeStream,
  createEncodeStream: () => require('./lib/node-streams.js').createEncodeStream,
  createTranscodeStream: () => require('./lib/node-streams.js').createTranscodeStream,
  canonicalName: () => require('./lib/encodings.js').canonicalName,
  isSupported: () => require('./lib/encodings.js').isSupported,
  detectEncoding: () => require('./lib/detect.js').detectEncoding,
  sniffHTMLEncoding: () => require('./lib/html-sniff.js').sniffHTMLEncoding,
  decodeHTML: () => require('./lib/html-sniff.js').decodeHTML,
  decodeDetected: () => require('./lib/html-sniff.js').decodeDetected,
};
// 'native' or 'wasm': which build of the converter was loaded.
Object.defineProperty(module.exports, 'implementation', {
  configurable: true,
  enumerable: false,
  get: () => native.implementation('whatwg_transcode'),
});
for (const [name, get] of Object.entries(lazy)) {
  Object.defineProperty(module.exports, name, {
    configurable: true,
    enumerable: false,
    get() {
      const value = get();
      Object.defineProperty(module.exports, name, { value, writable: true, configurable: true, enumerable: false });
      return value;
    },
  });
}
