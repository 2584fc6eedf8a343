'use strict';
// Shared by the tests that pack the package and install it into projects as
// a user would (package.test.js here, and the registry test): npm and node
// run in a clean environment, and a probe that a project's node runs to say
// what it loaded.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('./support.js');

// npm's own script, run with this Node, so that a PATH without npm still works.
function npmCli() {
  const fromEnv = process.env.npm_execpath;
  if (fromEnv && /npm-cli\.js$/.test(fromEnv)) return fromEnv;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'npm');
    if (fs.existsSync(candidate)) return fs.realpathSync(candidate);
  }
  throw new Error('npm not found');
}

// An npm runner without the npm_* variables of an enclosing `npm test`,
// which the inner npm would take as its configuration, and with a cache of
// its own that starts empty: what an install gets comes from the files or
// the registry the test gives it, never from what earlier installs left in
// the user's cache.
function npmRunner(cache) {
  return function npm(args, { cwd, env = process.env }) {
    const clean = Object.fromEntries(Object.entries(env).filter(([k]) => !/^npm_/i.test(k)));
    const r = spawnSync(process.execPath, [npmCli(), '--no-audit', '--no-fund', '--loglevel=warn', `--cache=${cache}`, ...args], {
      cwd,
      env: { ...clean, npm_config_update_notifier: 'false' },
      encoding: 'utf8',
      timeout: 240000,
    });
    assert.equal(r.error, undefined);
    return { status: r.status, output: `${r.stdout}\n${r.stderr}` };
  };
}

function node(args, { cwd, env = process.env, input, execPath = process.execPath }) {
  const r = spawnSync(execPath, args, { cwd, env, input, encoding: 'utf8', timeout: 120000 });
  assert.equal(r.error, undefined);
  return r;
}

// The report of `npm pack --json`, whose output may come between the lines
// of a script (the binary packages' prepack check) and npm's notes.
function packReport(output) {
  return JSON.parse(output.slice(output.indexOf('['), output.lastIndexOf(']') + 1))[0];
}

const SAMPLE = path.join(root, 'samples', 'shift_jis.txt');
const SAMPLE_TEXT = new TextDecoder('shift_jis').decode(fs.readFileSync(SAMPLE));

// Run by a project's node as `node probe.js <result file>`: requires and
// imports the package and writes what it found as JSON to the result file
// (a file, not standard output, which a Windows node under Wine cannot write
// to a pipe). `loaded` is every whatwg_transcode*.node the process has
// mapped, from its diagnostic report.
const PROBE = `'use strict';
const fs = require('node:fs');
const out = {};
try {
  const t = require('whatwg-transcode');
  out.names = Object.keys(t);
  out.text = t.decode(t.encode('日本語', 'shift_jis'), 'sjis');
} catch (err) {
  out.error = { code: err.code, message: err.message };
}
const report = process.report.getReport();
out.loaded = (typeof report === 'string' ? JSON.parse(report) : report).sharedObjects
  .filter((f) => /whatwg_transcode[a-z_]*\\.node$/i.test(f));
(out.error ? Promise.resolve() : import('whatwg-transcode').then((esm) => {
  const cjs = require('whatwg-transcode');
  out.sameWhenImported = esm.encode === cjs.encode && esm.decode === cjs.decode &&
    esm.encodeWithBuffer === cjs.encodeWithBuffer && esm.default === cjs;
}, (err) => {
  out.importError = err.message;
})).then(() => fs.writeFileSync(process.argv[2], JSON.stringify(out)));
`;

// Runs the probe in the project `dir` with `run(args)`, which starts a node
// (this one, or one under an emulator) in that directory and returns its
// exit status; returns what the probe found.
function probe(dir, run) {
  fs.writeFileSync(path.join(dir, 'probe.js'), PROBE);
  const result = path.join(dir, 'probe-result.json');
  fs.rmSync(result, { force: true });
  const status = run(['probe.js', 'probe-result.json']);
  assert.ok(fs.existsSync(result), `the probe wrote nothing (exit status ${status})`);
  return JSON.parse(fs.readFileSync(result, 'utf8'));
}

// What the probe reports for a working install whose binary is `binary`.
function workingInstall(binary) {
  return {
    names: ['encode', 'encodeWithBuffer', 'decode'],
    text: '日本語',
    loaded: [binary],
    sameWhenImported: true,
  };
}

// Converts the Shift_JIS sample with the installed package's command, run by
// `run` in the project `dir` as for the probe; returns its exit status and
// the text it wrote.
function convertSample(dir, run) {
  fs.copyFileSync(SAMPLE, path.join(dir, 'sample.txt'));
  const out = path.join(dir, 'sample.utf8.txt');
  fs.rmSync(out, { force: true });
  const status = run([path.join('node_modules', 'whatwg-transcode', 'bin', 'whatwg-transcode.js'), '--from', 'shift_jis', 'sample.txt', '-o', 'sample.utf8.txt']);
  return { status, text: fs.existsSync(out) ? fs.readFileSync(out, 'utf8') : null };
}

module.exports = { npmRunner, node, packReport, SAMPLE_TEXT, probe, workingInstall, convertSample };
