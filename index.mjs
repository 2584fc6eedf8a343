// The ES module entry: the same functions as the CommonJS entry (one addon,
// loaded once, whichever way the package is imported).
import transcode from './index.js';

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
} = transcode;
export default transcode;
