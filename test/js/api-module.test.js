'use strict';
// The stateful API's module: its names on the package's entries (after the
// three functions, which stay the only enumerable ones), its shared object's
// exported symbols, and the encoding numbers it shares with lib/labels.json.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { spawnSync } = require('node:child_process');
const { root, transcode } = require('./support.js');
const ENCODINGS = require('../../lib/labels.json');

const NAMES = ['TextDecoder', 'TextDecoderStream', 'TextEncoder', 'TextEncoderStream', 'LegacyTextEncoder',
  'LegacyTextEncoderStream', 'createDecodeStream', 'createEncodeStream', 'createTranscodeStream', 'detectEncoding',
  'sniffHTMLEncoding', 'decodeHTML', 'decodeDetected'];
const streamAddon = process.env.WHATWG_TRANSCODE_STREAM_ADDON
  ? path.resolve(process.env.WHATWG_TRANSCODE_STREAM_ADDON)
  : path.join(root, 'build', 'Release', 'whatwg_transcode_stream.node');

describe('the stateful API on the package\'s entries', () => {
  it('is there from require and import, not enumerable, each name once', async () => {
    assert.deepEqual(Object.keys(transcode), ['encode', 'encodeWithBuffer', 'decode']);
    const esm = await import(pathToFileURL(path.join(root, 'index.mjs')).href);
    for (const name of NAMES) {
      assert.equal(typeof transcode[name], 'function', name);
      assert.equal(transcode[name].name, name);
      assert.equal(esm[name], transcode[name], name);
      assert.equal(Object.getOwnPropertyDescriptor(transcode, name).enumerable, false, name);
    }
  });

  it('is loaded by the first decoder or encoder, not by requiring or importing the package', {
    skip: process.versions.bun || process.versions.deno ? 'starts Node with its own flags' : false,
  }, () => {
    // With the module's path pointing nowhere, the three functions still work
    // from either entry, and only making a decoder fails.
    const program = `
      const cjs = require(${JSON.stringify(root)});
      const esm = await import(${JSON.stringify(pathToFileURL(path.join(root, 'index.mjs')).href)});
      const codes = [];
      for (const make of [() => new esm.TextDecoder(), () => new cjs.LegacyTextEncoder(), () => cjs.createTranscodeStream('utf-8', 'utf-16le')]) {
        try { make(); codes.push('made'); } catch (err) { codes.push(err.code); }
      }
      console.log(JSON.stringify([cjs.decode(esm.encode('\u00E9', 'latin1'), 'latin1'), ...codes]));`;
    const r = spawnSync(process.execPath, ['--input-type=module', '-e', `import { createRequire } from 'node:module';
      const require = createRequire(${JSON.stringify(pathToFileURL(path.join(root, 'x.js')).href)});${program}`], {
      encoding: 'utf8',
      env: { ...process.env, WHATWG_TRANSCODE_STREAM_ADDON: path.join(root, 'no-such-dir', 'stream.node') },
    });
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout), ['\u00E9', 'MODULE_NOT_FOUND', 'MODULE_NOT_FOUND', 'MODULE_NOT_FOUND']);
  });

  it('the module numbers encodings as lib/labels.json lists them', () => {
    assert.deepEqual(require(streamAddon).encodingNames, ENCODINGS.map((e) => e.name));
  });

  it('its shared object exports napi_register_module_v1 and nothing else', (t) => {
    const run = spawnSync('nm', ['-D', '--defined-only', streamAddon], { encoding: 'utf8' });
    if (run.error) return t.skip('nm is not installed');
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.stdout.split('\n').filter(Boolean).map((l) => l.trim().split(/\s+/).pop()), ['napi_register_module_v1']);
  });

  it('works in worker threads, each with its own module instance', async () => {
    const { Worker } = require('node:worker_threads');
    const source = `
      const { parentPort, workerData } = require('node:worker_threads');
      const { TextDecoder, LegacyTextEncoder } = require(workerData);
      const d = new TextDecoder('shift_jis');
      parentPort.postMessage(d.decode(Buffer.from([0x82]), { stream: true }) + d.decode(Buffer.from([0xa0])) +
        Buffer.from(new LegacyTextEncoder('euc-kr').encode('\\uD55C')).toString('hex'));`;
    const results = await Promise.all([1, 2].map(() => new Promise((resolve, reject) => {
      const worker = new Worker(source, { eval: true, workerData: root });
      worker.on('message', resolve);
      worker.on('error', reject);
    })));
    assert.deepEqual(results, ['\u3042c7d1', '\u3042c7d1']);
  });
});
