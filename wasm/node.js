'use strict';
// The WebAssembly build for hosts that load files synchronously (Node.js,
// Bun, Deno with its Node.js layer): the module next to this file, compiled
// and instantiated on first use.
const fs = require('node:fs');
const path = require('node:path');
const { createBindings } = require('./bindings.js');

const WASM_FILE = path.join(__dirname, 'whatwg_transcode.wasm');

let bindings = null;
function load() {
  if (bindings === null) bindings = createBindings(new WebAssembly.Module(fs.readFileSync(WASM_FILE)));
  return bindings;
}

module.exports = { load, WASM_FILE };
