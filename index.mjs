// The ES module entry: the same functions as the CommonJS entry (one addon,
// loaded once, whichever way the package is imported).
import transcode from './index.js';

export const { encode, decode, encodeWithBuffer } = transcode;
export default transcode;
