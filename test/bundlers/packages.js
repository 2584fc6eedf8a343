'use strict';
// The main package as npm packs it (the files its manifest lists) and the
// WebAssembly package (npm/wasm, made by npm run build:wasm), copied under
// node_modules of the project `dir`, as npm installs them.
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const wasmPackage = path.join(root, 'npm', 'wasm');

function installPackages(dir) {
  const main = path.join(dir, 'node_modules', 'whatwg-transcode');
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  for (const entry of ['package.json', ...manifest.files]) {
    const from = path.join(root, entry);
    if (fs.existsSync(from)) fs.cpSync(from, path.join(main, entry), { recursive: true });
  }
  fs.cpSync(wasmPackage, path.join(dir, 'node_modules', '@whatwg-transcode', 'wasm'), { recursive: true });
}

module.exports = { installPackages, wasmPackage };
