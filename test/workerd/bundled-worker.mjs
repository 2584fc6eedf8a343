// A worker that uses the main package, bundled as wrangler bundles a worker.
// The package is imported while the worker answers a request: workerd
// compiles WebAssembly from bytes while a worker starts but not after
// (Cloudflare refuses it in both), so a build that compiled its module from
// bytes would fail here as it does on Cloudflare.
import { convert } from './convert.mjs';

export default {
  async fetch(request) {
    const { default: transcode } = await import('whatwg-transcode');
    return convert(request, { core: transcode, implementation: transcode.implementation });
  },
};
