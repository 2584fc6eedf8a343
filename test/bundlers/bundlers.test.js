'use strict';
// The package as a web application's dependency: Vite, webpack and esbuild
// each bundle test/bundlers/entry.js with no configuration of their own for
// the package, and the bundle runs in headless Chromium on the WebAssembly
// build. The packages are copied into a project of the test's own, as npm
// installs them.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { CHROMIUM, runPage } = require('../browser/chromium.js');
const { installPackages, wasmPackage } = require('./packages.js');

const skip = (!CHROMIUM && 'Chromium is not installed (apt-get install chromium)') ||
  (!fs.existsSync(path.join(wasmPackage, 'embedded.js')) && 'the WebAssembly build is missing (npm run build:wasm)');

// What the entry must report: the native module's results for the same calls.
const expected = {
  implementation: 'wasm',
  sjis: '93fa967b8cea',
  gbk: '\u4e2d\u6587',
  big5ToUtf8: 'e4b8ad',
  decoder: '\ud55c',
  encoder: '80',
  error: 'InvalidArg: Encoding UTF-8 to shift_jis had unmappable characters',
};

let project;

// The main package as npm packs it and the WebAssembly package, installed
// in a new project, with the application's entry and page.
function makeProject() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-bundlers-'));
  installPackages(dir);
  fs.copyFileSync(path.join(__dirname, 'entry.js'), path.join(dir, 'entry.js'));
  fs.writeFileSync(path.join(dir, 'index.html'),
    '<!doctype html><meta charset="utf-8"><script>window.reportResults = (r) => fetch("/results", { method: "POST", body: JSON.stringify(r) });</script>' +
    '<script type="module" src="/bundle.js"></script>');
  return dir;
}

async function check(bundle) {
  const serve = (file) => {
    if (file === '/index.html') return fs.readFileSync(path.join(project, 'index.html'));
    if (file === '/bundle.js') return fs.readFileSync(bundle);
    return undefined;
  };
  assert.deepEqual(await runPage(serve, '/index.html'), expected);
}

describe('bundled for the web', { skip }, () => {
  before(() => { project = makeProject(); });
  after(() => { if (project) fs.rmSync(project, { recursive: true, force: true }); });

  it('by esbuild', { timeout: 120000 }, async () => {
    const esbuild = require('esbuild');
    const outfile = path.join(project, 'out-esbuild', 'bundle.js');
    await esbuild.build({ entryPoints: [path.join(project, 'entry.js')], bundle: true, platform: 'browser', format: 'esm', outfile, absWorkingDir: project, logLevel: 'error' });
    await check(outfile);
  });

  it('by webpack', { timeout: 120000 }, async () => {
    const webpack = require('webpack');
    const out = path.join(project, 'out-webpack');
    const stats = await new Promise((resolve, reject) => {
      webpack({ mode: 'production', context: project, entry: './entry.js', target: 'web', output: { path: out, filename: 'bundle.js' } },
        (error, result) => (error ? reject(error) : resolve(result)));
    });
    assert.ok(!stats.hasErrors(), stats.toString('errors-only'));
    await check(path.join(out, 'bundle.js'));
  });

  it('by Vite', { timeout: 120000 }, async () => {
    const { build } = await import('vite');
    const out = path.join(project, 'out-vite');
    await build({ root: project, logLevel: 'silent', configFile: false,
      build: { outDir: out, lib: { entry: path.join(project, 'entry.js'), formats: ['es'], fileName: () => 'bundle.js' } } });
    await check(path.join(out, 'bundle.js'));
  });
});
