'use strict';
// Runs one scenario against the fault-injection build, in a process of its
// own (started by test/js/inject.test.js). The process environment gives
//   WHATWG_INJECT_ADDON   the inject build of the addon
//   WHATWG_INJECT         the plan while the module loads (see inject.cc)
//   WHATWG_INJECT_REPORT  where inject.cc writes its report at exit
// and standard input is JSON: { load: 'dlopen' | 'require', steps: [{ plan, code }] }.
// Each step's code is an expression evaluated with `m` (the exports) and
// `hex`; the step's plan is in force for that expression only. Every outcome
// is described as plain data and printed as one JSON line; then all results
// are dropped and collected, so that the report shows what was left behind.
const addonPath = process.env.WHATWG_INJECT_ADDON;
const { load = 'dlopen', steps = [] } = JSON.parse(require('node:fs').readFileSync(0, 'utf8') || '{}');

const hex = (text) => Buffer.from(text.replace(/\s+/g, ''), 'hex');

function describe(value, depth = 0) {
  if (value === undefined) return { type: 'undefined' };
  if (value === null) return { type: 'null' };
  // Long results are shown by their length and first units.
  if (Buffer.isBuffer(value)) {
    return value.length > 256 ? { type: 'Buffer', length: value.length, hex: value.subarray(0, 16).toString('hex') }
      : { type: 'Buffer', hex: value.toString('hex') };
  }
  if (typeof value === 'string') {
    return value.length > 256 ? { type: 'string', length: value.length, value: value.slice(0, 16) } : { type: 'string', value };
  }
  if (typeof value === 'boolean' || typeof value === 'number') return { type: typeof value, value };
  if (typeof value === 'function') return { type: 'function', name: value.name };
  if (typeof value !== 'object') return { type: typeof value };
  const out = { type: 'object', proto: Object.getPrototypeOf(value)?.constructor?.name ?? null };
  if (value instanceof Error) {
    out.plainError = Object.getPrototypeOf(value) === Error.prototype;
    out.message = value.message;
    if ('code' in value) out.code = value.code;
    out.hasCause = Object.hasOwn(value, 'cause');
    if (out.hasCause && depth < 3) out.cause = describe(value.cause, depth + 1);
  } else {
    out.keys = Object.keys(value);
  }
  return out;
}

function outcome(fn) {
  try {
    return { returned: describe(fn()) };
  } catch (err) {
    return { threw: describe(err) };
  }
}

const result = {};
let exportsObject = { marker: true };
const module_ = { exports: exportsObject };
if (load === 'require') {
  result.load = outcome(() => require(addonPath));
  delete process.env.WHATWG_INJECT;
  // A failed load is not cached: the next require loads the module again.
  result.reload = outcome(() => Object.keys(require(addonPath)));
  try { module_.exports = require(addonPath); } catch { module_.exports = {}; }
} else {
  result.load = outcome(() => { process.dlopen(module_, addonPath); });
  delete process.env.WHATWG_INJECT;
  result.sameExports = module_.exports === exportsObject;
}
const m = module_.exports;
result.keys = Object.keys(m);
result.names = Object.keys(m).filter((k) => typeof m[k] === 'function').map((k) => m[k].name);

result.steps = steps.map(({ plan, code }) => {
  const run = new Function('m', 'hex', `return (${code});`);
  if (plan) process.env.WHATWG_INJECT = plan;
  try {
    return outcome(() => run(m, hex));
  } finally {
    delete process.env.WHATWG_INJECT;
  }
});

exportsObject = null;
process.stdout.write(`${JSON.stringify(result)}\n`);

// External Buffers are finalized after collection, from an immediate.
(async () => {
  for (let i = 0; i < 3; i++) {
    globalThis.gc();
    for (let j = 0; j < 4; j++) await new Promise(setImmediate);
  }
})();
