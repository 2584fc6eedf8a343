'use strict';
// The WebAssembly build on Cloudflare's Workers runtime, workerd (pinned in
// package.json here, installed on first use): one worker runs over the
// files of @whatwg-transcode/wasm as installed, another over the main
// package bundled as wrangler bundles (its `workerd`, `worker` and
// `browser` conditions, the .wasm file left to the worker as a wasm
// module). Both load the package while they answer a request, when workerd
// compiles no WebAssembly from bytes (as Cloudflare compiles none at all),
// so both must instantiate the module the worker was given. Each converts a text in
// all 40 encodings and must give the native module's results and errors.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { installPinned } = require('../../tools/release-tools/index.js');
const { expectedCases, outcome } = require('../browser/cases.js');
const { installPackages, wasmPackage } = require('../bundlers/packages.js');

const root = path.join(__dirname, '..', '..');
const nativeRelease = path.join(root, 'build', 'Release');

// workerd's binary for this machine, or why there is none.
function findWorkerd() {
  // The lock file lists workerd's binary package for every platform, and
  // npm installs only this one's, so the check is on workerd's own version.
  const version = require('./package.json').dependencies.workerd;
  let installed = null;
  try {
    installed = JSON.parse(fs.readFileSync(path.join(__dirname, 'node_modules', 'workerd', 'package.json'), 'utf8')).version;
  } catch {
    // not installed yet
  }
  try {
    if (installed !== version) installPinned(__dirname, 'workerd');
  } catch (error) {
    return { why: `workerd could not be installed: ${error.message}` };
  }
  try {
    const { default: bin, compatibilityDate } = require('./node_modules/workerd');
    if (fs.existsSync(bin)) return { bin, compatibilityDate };
  } catch {
    // the package found no binary package for this platform
  }
  return { why: `workerd has no binary for ${process.platform}-${process.arch}` };
}

const skip = (!fs.existsSync(path.join(nativeRelease, 'whatwg_transcode.node')) && 'the native module is not built (npm run build)') ||
  (!fs.existsSync(path.join(wasmPackage, 'workerd.mjs')) && 'the WebAssembly build is missing (npm run build:wasm)') ||
  false;

// A workerd config of two workers, each a list of [name, type, file].
function config(workers, compatibilityDate) {
  const modules = (list) => list.map(([name, type, file]) => `(name = ${JSON.stringify(name)}, ${type} = embed ${JSON.stringify(file)})`).join(',\n    ');
  return `using Workerd = import "/workerd/workerd.capnp";
const config :Workerd.Config = (
  services = [${Object.keys(workers).map((w) => `(name = "${w}", worker = .${w})`).join(', ')}],
  sockets = [${Object.keys(workers).map((w) => `(name = "${w}", address = "127.0.0.1:0", http = (), service = "${w}")`).join(', ')}],
);
${Object.entries(workers).map(([w, list]) => `const ${w} :Workerd.Worker = (
  modules = [
    ${modules(list)}
  ],
  compatibilityDate = "${compatibilityDate}",
);`).join('\n')}
`;
}

// Starts workerd on `file`; resolves to the port of each socket once all
// listen (workerd reports them on its control pipe, fd 3).
function start(bin, file, sockets) {
  const child = spawn(bin, ['serve', file, '--control-fd=3'], { cwd: path.dirname(file), stdio: ['ignore', 'pipe', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const ports = {};
  const listening = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdio[3] }).on('line', (line) => {
      const event = JSON.parse(line);
      if (event.event === 'listen') ports[event.socket] = event.port;
      if (sockets.every((s) => ports[s])) resolve(ports);
    });
    child.on('exit', (code) => reject(new Error(`workerd exited (${code}) before it listened:\n${output}`)));
  });
  return { child, listening, output: () => output };
}

let dir;
let server;
let ports;
let cases;
let native;
let nativeStream;

describe('on Cloudflare Workers (workerd)', { skip }, () => {
  const found = skip ? {} : findWorkerd();

  before(async () => {
    if (!found.bin) return;
    native = require(path.join(nativeRelease, 'whatwg_transcode.node'));
    nativeStream = require(path.join(nativeRelease, 'whatwg_transcode_stream.node'));
    cases = expectedCases(native, nativeStream.encodingNames);
    assert.equal(cases.length, 40);

    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-workerd-'));
    installPackages(dir);
    for (const f of ['convert.mjs', 'raw-worker.mjs', 'bundled-worker.mjs']) fs.copyFileSync(path.join(__dirname, f), path.join(dir, f));
    const wasmDir = 'node_modules/@whatwg-transcode/wasm';
    await require('esbuild').build({
      entryPoints: [path.join(dir, 'bundled-worker.mjs')], bundle: true, format: 'esm', platform: 'browser',
      conditions: ['workerd', 'worker', 'browser'], outfile: path.join(dir, 'bundled.mjs'), absWorkingDir: dir,
      logLevel: 'error', plugins: [{ name: 'wasm-modules', setup(build) {
        build.onResolve({ filter: /\.wasm$/ }, (args) => ({ path: args.path, external: true }));
      } }],
    });
    const file = path.join(dir, 'config.capnp');
    fs.writeFileSync(file, config({
      raw: [
        ['raw-worker.mjs', 'esModule', 'raw-worker.mjs'],
        ['convert.mjs', 'esModule', 'convert.mjs'],
        ...['workerd.mjs', 'bindings.js', 'describe.js', 'whatwg_transcode.wasm'].map((f) => [`${wasmDir}/${f}`,
          f.endsWith('.mjs') ? 'esModule' : f.endsWith('.wasm') ? 'wasm' : 'commonJsModule', `${wasmDir}/${f}`]),
      ],
      bundled: [
        ['bundled.mjs', 'esModule', 'bundled.mjs'],
        ['whatwg_transcode.wasm', 'wasm', `${wasmDir}/whatwg_transcode.wasm`],
      ],
    }, found.compatibilityDate));
    server = start(found.bin, file, ['raw', 'bundled']);
    ports = await server.listening;
  });

  after(async () => {
    if (server && server.child.exitCode === null) {
      const exited = new Promise((resolve) => server.child.once('exit', resolve));
      server.child.kill();
      await exited;
    }
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  async function convertIn(worker) {
    const response = await fetch(`http://127.0.0.1:${ports[worker]}/`, { method: 'POST', body: JSON.stringify(cases) });
    const text = await response.text();
    assert.equal(response.status, 200, `${text}\n${server.output()}`);
    return JSON.parse(text);
  }

  function expected(withDetection) {
    return cases.map((c) => ({
      label: c.label,
      encode: outcome(() => native.encode(c.text, c.label)),
      decode: outcome(() => native.decode(Buffer.from(c.bytes, 'hex'), c.label)),
      decodeOther: outcome(() => native.decode(Buffer.from(c.otherBytes, 'hex'), c.label)),
      ...(withDetection ? { detected: outcome(() => nativeStream.detectEncoding(Buffer.from(c.bytes, 'hex'), 1, '')) } : {}),
    }));
  }
  const badLabel = () => outcome(() => native.encode('a', 'no-such-encoding'));

  for (const [worker, title, withDetection] of [
    ['raw', 'the workerd entry of @whatwg-transcode/wasm', true],
    ['bundled', 'the main package bundled with the workerd conditions', false],
  ]) {
    it(`${title} converts all 40 encodings as the native module does`, { skip: found.why, timeout: 60000 }, async () => {
      const got = await convertIn(worker);
      assert.equal(got.implementation, 'wasm');
      assert.deepEqual(got.badLabel, badLabel());
      assert.equal(got.badLabel.code, 'InvalidArg');
      assert.equal(got.results.length, 40);
      for (const [k, want] of expected(withDetection).entries()) assert.deepEqual(got.results[k], want, want.label);
    });
  }
});
