'use strict';
// The WebAssembly build for browsers, workers and whatever a bundler builds
// for the web: the module is inlined (embedded.js, its bytes in base64,
// written by tools/build-wasm.sh), so that any bundler takes it with no
// configuration and no file to serve beside the bundle, and it is compiled
// synchronously on first use, so that the package's functions need no
// await. (Browsers compile modules of this size synchronously on the main
// thread.)
const { createBindings } = require('./bindings.js');
const base64 = require('./embedded.js');

function bytesOf(text) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

let bindings = null;
function load() {
  if (bindings === null) bindings = createBindings(new WebAssembly.Module(bytesOf(base64)));
  return bindings;
}

module.exports = { load };
