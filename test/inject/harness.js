'use strict';
// For the JavaScript tests that use the inject build: where it is, running a
// scenario (test/inject/scenario.js) in a process of its own, and reading
// inject.cc's report.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const injectPath = process.env.WHATWG_TRANSCODE_INJECT_ADDON
  ? path.resolve(process.env.WHATWG_TRANSCODE_INJECT_ADDON)
  : path.join(root, 'build', 'Release', 'whatwg_transcode_inject.node');
// The stream module's inject build, beside the other one.
const streamInjectPath = process.env.WHATWG_TRANSCODE_STREAM_INJECT_ADDON
  ? path.resolve(process.env.WHATWG_TRANSCODE_STREAM_INJECT_ADDON)
  : path.join(path.dirname(injectPath), 'whatwg_transcode_stream_inject.node');
// The inject builds wrap functions with the GNU linker: Linux only.
function skipReason(file, target) {
  if (process.platform !== 'linux') return 'the inject build is made on Linux only (GNU ld --wrap)';
  return fs.existsSync(file) ? false : `no inject build at ${file} (cmake --build build --target ${target})`;
}
const skipWithoutInject = skipReason(injectPath, 'whatwg_transcode_inject');
const haveInject = !skipWithoutInject;
const skipWithoutStreamInject = skipReason(streamInjectPath, 'whatwg_transcode_stream_inject');

let runs = 0;
// Runs the scenario: loads the module (with loadPlan in force), runs the
// steps, and returns its result with the report (null for an addon that
// writes none, such as the production build).
function runScenario({ loadPlan, load, steps = [], addon = injectPath, timeout = 120000 } = {}) {
  const reportPath = path.join(os.tmpdir(), `whatwg-inject-${process.pid}-${runs++}.json`);
  const env = { ...process.env, WHATWG_INJECT_ADDON: addon, WHATWG_INJECT_REPORT: reportPath };
  delete env.WHATWG_INJECT;
  if (loadPlan) env.WHATWG_INJECT = loadPlan;
  const child = spawnSync(process.execPath, ['--expose-gc', path.join(__dirname, 'scenario.js')], {
    env, input: JSON.stringify({ load, steps }), encoding: 'utf8', timeout, maxBuffer: 64 << 20,
  });
  assert.equal(child.error, undefined);
  assert.equal(child.signal, null, `killed by ${child.signal}\n${child.stderr}`);
  assert.equal(child.status, 0, child.stderr);
  const result = JSON.parse(child.stdout.trim().split('\n').pop());
  result.report = fs.existsSync(reportPath) ? JSON.parse(fs.readFileSync(reportPath, 'utf8')) : null;
  fs.rmSync(reportPath, { force: true });
  result.stderr = child.stderr;
  return result;
}

// Every reference created was deleted, except the ones whose deletion was
// made to fail; every block the addon allocated was freed, once; the memory
// reported to the collector was taken back.
function assertNothingLeaked({ report }) {
  const refused = report.injected.napi_delete_reference ?? 0;
  assert.equal(report.refs.live, refused, `references left: ${JSON.stringify(report.refs)}`);
  assert.equal(report.refs.unknownDeletes, 0, 'a reference was deleted twice');
  assert.equal(report.blocks.live, 0, `blocks left: ${JSON.stringify(report.blocks)}`);
  assert.equal(report.blocks.unknownFrees, 0, 'a block was freed twice or was not ours');
  // (A failed report of the memory is not taken back on release: with
  // napi_adjust_external_memory failing the net is off by design.)
  if (!report.injected.napi_adjust_external_memory) {
    assert.equal(report.externalMemory, 0, 'external memory reported to the collector and never taken back');
  }
}

// Runs rows of [plan, code, expected outcome] in one process against
// `addon`; checks every outcome and that nothing leaked.
function runRows(rows, addon = injectPath) {
  const result = runScenario({ addon, steps: rows.map(([plan, code]) => ({ plan, code })) });
  rows.forEach(([plan, code, expected], i) => {
    assert.deepEqual(result.steps[i], expected, `${plan} / ${code}`);
  });
  assertNothingLeaked(result);
  return result;
}

// The Node-API functions a production module imports that its inject build
// cannot fail (null where nm is not installed).
function notInjectable(production, inject) {
  const nm = spawnSync('nm', ['-D', '--undefined-only', production], { encoding: 'utf8' });
  if (nm.error) return null;
  const imported = nm.stdout.split('\n').map((l) => l.trim().split(/\s+/).pop())
    .filter((s) => /^(napi|node_api)_/.test(s));
  assert.ok(imported.length > 20, nm.stdout);
  const { report } = runScenario({ addon: inject });
  return imported.filter((name) => !report.functions.includes(name));
}

// The outcome of a step that throws a plain Error with this code and message.
function error(code, message, cause) {
  const described = { type: 'object', proto: 'Error', plainError: true, message, code, hasCause: cause !== undefined };
  if (cause !== undefined) described.cause = cause;
  return { threw: described };
}

module.exports = {
  injectPath, haveInject, skipWithoutInject, streamInjectPath, skipWithoutStreamInject, runScenario, runRows,
  notInjectable, assertNothingLeaked, error,
};
