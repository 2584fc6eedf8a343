'use strict';
// The two things the package takes from Node.js's util, for a bundle for
// the web (the package's `browser` field maps util here; lib/ asks for it
// as 'util', not 'node:util', since bundlers map only plain names).
const sharedArrayBufferTag =
  typeof SharedArrayBuffer === 'function'
    ? Object.getOwnPropertyDescriptor(SharedArrayBuffer.prototype, 'byteLength').get
    : null;

function isSharedArrayBuffer(value) {
  if (sharedArrayBufferTag === null) return false;
  try {
    sharedArrayBufferTag.call(value);
    return true;
  } catch {
    return false;
  }
}

module.exports = { TextEncoder: globalThis.TextEncoder, types: { isSharedArrayBuffer } };
