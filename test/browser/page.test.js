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

const root = path.join(__dirname, '..', '..');
const nativeCore = path.join(root, 'build', 'Release', 'whatwg_transcode.node');
const wasmFile = path.join(root, 'wasm', 'whatwg_transcode.wasm');
const skip = (!CHROMIUM && 'Chromium is not installed (apt-get install chromium)') ||
  (!fs.existsSync(nativeCore) && 'the native module is not built (npm run build)') ||
  (!fs.existsSync(wasmFile) && 'the WebAssembly build is missing (npm run build:wasm)');

// Only these are served, from the repository.
const SERVED = /^\/(examples\/browser\/[\w.-]+|wasm\/(describe|bindings)\.js|wasm\/whatwg_transcode\.wasm)$/;

// A text per encoding: characters of many scripts that the encoding can
// represent, and bytes of another encoding's text, which may not decode.
function expectedCases(native, names) {
  const pool = [...'Aa1 ~\\\u00a5\u203e\u00e9\u00fc\u00df\u20ac\u0416\u03a9\u05d0\u0639\u0e01\u65e5\u672c\u8a9e\u4e2d\u6587\u7e41\u9ad4\u3042\u30ab\uff76\ud55c\uad6d\uc5b4\u2460\ue000\ud83d\ude00'];
  return names.map((name) => {
    const label = name.toLowerCase();
    let text = '';
    for (const c of pool) {
      try {
        native.encode(c, label);
        text += c;
      } catch {
        // not in this encoding
      }
    }
    text = text.repeat(3);
    const bytes = label === 'replacement' ? Buffer.from('41', 'hex') : native.encode(text, label);
    const otherBytes = native.encode('\u65e5\u672c\u8a9e \uff76', 'shift_jis');
    return { label, text, bytes: bytes.toString('hex'), otherBytes: otherBytes.toString('hex') };
  });
}

function outcome(fn) {
  try {
    const value = fn();
    return value instanceof Uint8Array ? { bytes: Buffer.from(value).toString('hex') } : { value };
  } catch (error) {
    return { code: error.code, message: error.message };
  }
}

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
