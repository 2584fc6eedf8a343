'use strict';
// Loaded before each test file by `npm run test:wasm`, which runs the
// JavaScript suite against the WebAssembly build: the tests that check the
// native binaries themselves, or the way the package finds them, cannot
// apply there and are skipped, each with its reason. Everything else runs
// as it is.
const path = require('node:path');
const nodeTest = require('node:test');

// [test file, name of a test or suite, reason]
const SKIPPED = [
  ['binaries.test.js', '*', 'checks the native shared objects (symbols, glibc versions)'],
  ['inject.test.js', '*', 'injects Node-API failures into the native module; the WebAssembly build makes no Node-API call'],
  ['module.test.js', 'are encode, encodeWithBuffer, decode in this order, each named as its property',
    'compares the exports with those of the native shared object'],
  ['module.test.js', 'loading again stores fresh functions on the exports object it is given', 'loads the native shared object with process.dlopen'],
  ['module.test.js', 'WHATWG_TRANSCODE_ADDON names the shared object to load', 'loads a native shared object by path'],
  ['module.test.js', 'the shared object exports napi_register_module_v1 and nothing else', 'checks the native shared object'],
  ['package.test.js', 'installing into a project, offline, with no CMake and no compiler',
    'installs the native binary package and checks that it is what loads'],
  ['package.test.js', 'without the binary package', 'checks the failure to find a native module, which the WebAssembly build replaces'],
  ['cli.test.js', 'a missing native module is reported once, with the program\'s name once',
    'checks the native loader\'s message in a copy of the package that has no module of either kind'],
];

const file = path.basename(require.main ? require.main.filename : process.argv[1] || '');
const here = SKIPPED.filter(([f]) => f === file);

function reasonFor(name) {
  const row = here.find(([, n]) => n === '*' || n === name);
  return row && `WebAssembly build: ${row[2]}`;
}

// The test functions take (name, options?, fn?); a skipped one gets
// { skip: reason } in place of its options.
function wrap(fn) {
  const wrapped = function (name, ...rest) {
    const reason = typeof name === 'string' ? reasonFor(name) : undefined;
    if (reason === undefined) return fn.call(this, name, ...rest);
    const body = rest.find((x) => typeof x === 'function');
    return fn.call(this, name, { skip: reason }, body || (() => {}));
  };
  return Object.assign(wrapped, fn);
}

if (here.length !== 0) {
  for (const key of ['describe', 'it', 'test', 'suite']) {
    if (typeof nodeTest[key] === 'function') nodeTest[key] = wrap(nodeTest[key]);
  }
}
