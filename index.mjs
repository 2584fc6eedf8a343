// The ES module entry: the same functions as the CommonJS entry (one addon,
// loaded once, whichever way the package is imported). The CommonJS entry is
// loaded through require() rather than imported, so that a runtime which
// takes every .js file of a checkout for an ES module still reads it as
// CommonJS. Reading the stateful API's names here loads its classes but not
// its native module, which the first decoder, encoder or stream loads.
import { createRequire } from 'node:module';

const transcode = createRequire(import.meta.url)('./index.js');

export const { encode, decode, encodeWithBuffer } = transcode;
export const {
  TextDecoder,
  TextDecoderStream,
  TextEncoder,
  TextEncoderStream,
  LegacyTextEncoder,
  LegacyTextEncoderStream,
  createDecodeStream,
  createEncodeStream,
  createTranscodeStream,
  canonicalName,
  isSupported,
  detectEncoding,
  sniffHTMLEncoding,
  decodeHTML,
  decodeDetected,
} = transcode;
export default transcode;
