// A worker over the files of @whatwg-transcode/wasm as they are installed:
// its workerd entry, with the .wasm file as a wasm module of the worker.
import { load } from './node_modules/@whatwg-transcode/wasm/workerd.mjs';
import { convert } from './convert.mjs';

export default {
  fetch(request) {
    return convert(request, { ...load(), implementation: 'wasm' });
  },
};
