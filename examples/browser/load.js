'use strict';
// Loads the WebAssembly build without a bundler: its two CommonJS files,
// fetched and run with a small `require`, and the module itself, compiled
// as it streams in. A bundled application imports the package instead.
async function loadTranscode(base) {
  const sources = {};
  await Promise.all(['describe.js', 'bindings.js'].map(async (file) => {
    const response = await fetch(base + file);
    if (!response.ok) throw new Error(`${file}: ${response.status}`);
    sources[file] = await response.text();
  }));
  const cache = {};
  function requireFile(name) {
    const file = name.replace(/^\.\//, '');
    if (!(file in cache)) {
      const module = { exports: {} };
      cache[file] = module;
      new Function('module', 'exports', 'require', sources[file])(module, module.exports, requireFile);
    }
    return cache[file].exports;
  }
  const { createBindings } = requireFile('bindings.js');
  const wasm = await WebAssembly.compileStreaming(fetch(base + 'whatwg_transcode.wasm'));
  return createBindings(wasm);
}
