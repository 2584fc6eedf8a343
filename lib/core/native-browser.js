'use strict';
// What lib/native.js is in a bundle for the web (the package's `browser`
// field puts this file in its place): both modules come from the
// WebAssembly build, in the package @whatwg-transcode/wasm (whose `browser`
// entry is, under the `workerd` condition, the one that instantiates the
// module a Cloudflare worker imports).
const PARTS = { whatwg_transcode: 'core', whatwg_transcode_stream: 'stream' };

function load(name) {
  const part = PARTS[name];
  if (part === undefined) throw new Error(`whatwg-transcode: no native module is called ${name}`);
  return require('@whatwg-transcode/wasm/browser').load()[part];
}

function implementation(name) {
  return PARTS[name] === undefined ? undefined : 'wasm';
}

module.exports = { load, implementation, MODULES: Object.keys(PARTS), PLATFORMS: [] };
