// The WebAssembly build for Cloudflare Workers (workerd): a worker may not
// compile WebAssembly from bytes at run time, so the module is imported as a
// module of the worker (wrangler and workerd's `wasm` module type give a
// compiled WebAssembly.Module for it) and only instantiated here, on first
// use. The same `load()` as wasm/browser.js.
import wasmModule from './whatwg_transcode.wasm';
import bindingsModule from './bindings.js';

let bindings = null;
export function load() {
  if (bindings === null) bindings = bindingsModule.createBindings(wasmModule);
  return bindings;
}

export default { load };
