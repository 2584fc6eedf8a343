'use strict';
// Loading: the exports, loading in worker threads and more than once, the
// entry file's addon path, and the shared object's exported symbols.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { root, addonPath, transcode } = require('./support.js');

const exportNames = ['encode', 'encodeWithBuffer', 'decode'];

// Loads the module in a new worker thread and reports what it sees there.
function loadInWorker() {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const m = require(workerData);
    parentPort.postMessage({
      names: Object.keys(m),
      functionNames: Object.values(m).map((f) => f.name),
      encoded: m.encode('é€', 'windows-1252').toString('hex'),
      decoded: m.decode(m.encode('éa', 'latin1'), 'latin1'),
      converted: m.encodeWithBuffer(Buffer.from('c3a9', 'hex'), 'utf-8', 'latin1').toString('hex'),
      error: (() => { try { m.decode(Buffer.from([0xff]), 'utf-8'); } catch (e) { return e.code; } })(),
    });`;
  return new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: root });
    let report;
    worker.on('message', (m) => { report = m; });
    worker.on('error', reject);
    worker.on('exit', (code) => (code === 0 ? resolve(report) : reject(new Error(`worker exited ${code}`))));
  });
}

function runNode(args, env = {}) {
  return spawnSync(process.execPath, args, {
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: 20000,
  });
}

describe('exports', () => {
  it('are encode, encodeWithBuffer, decode in this order, each named as its property', () => {
    for (const exported of [transcode, require(addonPath)]) {
      assert.deepEqual(Object.keys(exported), exportNames);
      for (const name of exportNames) {
        assert.equal(typeof exported[name], 'function');
        assert.equal(exported[name].name, name);
      }
    }
    const addon = require(addonPath);
    for (const name of exportNames) assert.equal(transcode[name], addon[name]);
  });

  it('loading again stores fresh functions on the exports object it is given', () => {
    const exportsObject = { existing: 1 };
    const module = { exports: exportsObject };
    process.dlopen(module, addonPath);
    assert.equal(module.exports, exportsObject);
    assert.deepEqual(Object.keys(exportsObject), ['existing', ...exportNames]);
    for (const name of exportNames) assert.notEqual(exportsObject[name], transcode[name]);
    assert.equal(exportsObject.decode(exportsObject.encode('ü', 'latin1'), 'latin1'), 'ü');
  });
});

describe('worker threads', () => {
  const expected = {
    names: exportNames,
    functionNames: exportNames,
    encoded: 'e980',
    decoded: 'éa',
    converted: 'e9',
    error: 'InvalidArg',
  };

  it('a worker gets working functions of its own', async () => {
    assert.deepEqual(await loadInWorker(), expected);
  });

  it('two workers loading at the same time each get their own', async () => {
    const reports = await Promise.all([loadInWorker(), loadInWorker()]);
    for (const report of reports) assert.deepEqual(report, expected);
  });
});

describe('process', () => {
  it('a script that only loads the module exits promptly', () => {
    const started = Date.now();
    const child = runNode(['-e', `require(${JSON.stringify(root)})`]);
    assert.equal(child.error, undefined);
    assert.equal(child.status, 0, child.stderr);
    assert.ok(Date.now() - started < 10000);
  });

  it('WHATWG_TRANSCODE_ADDON names the shared object to load', () => {
    const probe = `const m = require(${JSON.stringify(root)}); console.log(m.decode(m.encode('ok', 'utf-8'), 'utf-8'))`;
    const explicit = runNode(['-e', probe], { WHATWG_TRANSCODE_ADDON: path.relative(process.cwd(), addonPath) });
    assert.equal(explicit.status, 0, explicit.stderr);
    assert.equal(explicit.stdout, 'ok\n');

    const missing = path.join(root, 'build', 'no-such-addon.node');
    const broken = runNode(['-e', probe], { WHATWG_TRANSCODE_ADDON: missing });
    assert.notEqual(broken.status, 0);
    assert.ok(broken.stderr.includes(missing), broken.stderr);
  });

  it('the shared object exports napi_register_module_v1 and nothing else', (t) => {
    const tools = [
      ['nm', ['-D', '--defined-only', addonPath], (line) => line.trim().split(/\s+/).pop()],
      ['readelf', ['--dyn-syms', '-W', addonPath], (line) => {
        // Defined (not UND), global or weak, named.
        const f = line.trim().split(/\s+/);
        return f.length >= 8 && /^\d+:$/.test(f[0]) && f[6] !== 'UND' && f[4] !== 'LOCAL' ? f[7] : '';
      }],
    ];
    for (const [tool, args, symbolOf] of tools) {
      const run = spawnSync(tool, args, { encoding: 'utf8' });
      if (run.error) continue;
      assert.equal(run.status, 0, run.stderr);
      const symbols = run.stdout.split('\n').map(symbolOf).filter(Boolean);
      assert.deepEqual(symbols, ['napi_register_module_v1'], `${tool}: ${symbols.join(', ')}`);
      return;
    }
    t.skip('neither nm nor readelf is installed');
  });
});
