'use strict';
// The example page in headless Chromium: the page encodes, decodes and
// detects a text in each of the 40 encodings with the WebAssembly build, and what it
// gets must be what the native module gives. A screenshot of the page is
// left in build/browser/page.png.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { CHROMIUM, runPage } = require('./chromium.js');
const { expectedCases, outcome } = require('./cases.js');

const root = path.join(__dirname, '..', '..');
const nativeCore = path.join(root, 'build', 'Release', 'whatwg_transcode.node');
const wasmFile = path.join(root, 'wasm', 'whatwg_transcode.wasm');
const skip = (!CHROMIUM && 'Chromium is not installed (apt-get install chromium)') ||
  (!fs.existsSync(nativeCore) && 'the native module is not built (npm run build)') ||
  (!fs.existsSync(wasmFile) && 'the WebAssembly build is missing (npm run build:wasm)');

// Only these are served, from the repository.
const SERVED = /^\/(examples\/browser\/[\w.-]+|wasm\/(describe|bindings)\.js|wasm\/whatwg_transcode\.wasm)$/;

describe('the example page in headless Chromium', { skip }, () => {
  it('encodes and decodes all 40 encodings as the native module does, and shows it', { timeout: 120000 }, async () => {
    const native = require(nativeCore);
    const nativeStream = require(path.join(root, 'build', 'Release', 'whatwg_transcode_stream.node'));
    const names = require(path.join(root, 'wasm', 'node.js')).load().stream.encodingNames;
    assert.equal(names.length, 40);
    const cases = expectedCases(native, names);
    const serve = (file) => {
      if (file === '/expected.json') return JSON.stringify(cases);
      if (file === '/hook.js') return fs.readFileSync(path.join(__dirname, 'hook.js'));
      if (!SERVED.test(file)) return undefined;
      const data = fs.readFileSync(path.join(root, file));
      return file.endsWith('/index.html')
        ? String(data).replace('<script src="load.js">', '<script src="/hook.js"></script><script src="load.js">')
        : data;
    };
    const shotDir = path.join(root, 'build', 'browser');
    fs.mkdirSync(shotDir, { recursive: true });
    const shot = path.join(shotDir, 'page.png');
    fs.rmSync(shot, { force: true });
    const got = await runPage(serve, '/examples/browser/index.html', { screenshot: shot });
    {
      assert.equal(got.length, 40);
      for (const [k, c] of cases.entries()) {
        const expected = {
          label: c.label,
          encode: outcome(() => native.encode(c.text, c.label)),
          decode: outcome(() => native.decode(Buffer.from(c.bytes, 'hex'), c.label)),
          decodeOther: outcome(() => native.decode(Buffer.from(c.otherBytes, 'hex'), c.label)),
          detected: outcome(() => nativeStream.detectEncoding(Buffer.from(c.bytes, 'hex'), 1, '')),
        };
        assert.deepEqual(got[k], expected, c.label);
      }
      assert.ok(fs.existsSync(shot) && fs.statSync(shot).size > 0, 'a screenshot');
    }
  });
});
