'use strict';
// Node-API failures injected into the stream module's test build
// whatwg_transcode_stream_inject (test/inject/inject.cc), each scenario in a
// process of its own: every failing call site ends the call with a thrown
// Error (never a value that is not one the JavaScript side expects), and
// references and heap blocks are all given back.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { root } = require('./support.js');

const harness = require('../inject/harness.js');

const { streamInjectPath, skipWithoutStreamInject: skip, runScenario: run, assertNothingLeaked, error } = harness;

const streamAddonPath = process.env.WHATWG_TRANSCODE_STREAM_ADDON
  ? path.resolve(process.env.WHATWG_TRANSCODE_STREAM_ADDON)
  : path.join(root, 'build', 'Release', 'whatwg_transcode_stream.node');

// The scenarios' expressions, with the encodings by number and the flags
// from the module's own protocol.
const id = (name) => `m.encodingNames.indexOf('${name}')`;
const UTF8 = id('UTF-8');
const SJIS = id('Shift_JIS');
const P = 'm.protocol';
const shift = `${P}.call.flagsShift`;
const chunk = (bytes, flags = `${P}.decodeChunk.fresh`) =>
  `m.decodeChunk(new Uint8Array(${P}.stateSize.decoder), ${UTF8} | ((${flags}) << ${shift}), hex('${bytes}'))`;
const whole = (bytes, flags = '0') => `m.decodeWhole(${UTF8} | ((${flags}) << ${shift}), hex('${bytes}'))`;
const encodeWhole = (text) =>
  `m.encodeChunk(null, ${SJIS} | ((${P}.encodeChunk.last | ${P}.encodeChunk.fresh) << ${shift}), ${text}, new Uint8Array(64))`;
const transcode = (bytes, flags = `${P}.transcodeChunk.last | ${P}.transcodeChunk.fresh`) =>
  `m.transcodeChunk(new Uint8Array(${P}.stateSize.transcoder), ${UTF8}, ${SJIS}, hex('${bytes}'), ${flags}, new Uint8Array(64))`;
const details = `m.detectEncoding(hex('e697a5e69cac'), ${P}.detectEncoding.allowUtf8 | ${P}.detectEncoding.details, '')`;
const prescan = "m.htmlPrescan(Buffer.from('<meta charset=gbk>'), 1)";
const sniff = "m.sniffBom(hex('efbbbf41'), 1)";
// Longer than the scratch block, so that the bytes come back as a Buffer:
// one copied, one external (the inject build makes outputs above 4 KiB
// external).
const copiedOutput = encodeWhole("'\\u65e5'.repeat(500)");
const externalOutput = encodeWhole("'\\u65e5'.repeat(5000)");

const injectedPending = error('INJECTED', 'injected pending exception');

const runRows = (rows) => harness.runRows(rows, streamInjectPath);

describe('the stream module\'s inject build', { skip }, () => {
  it('wraps every Node-API function the production stream module imports', (t) => {
    const missing = harness.notInjectable(streamAddonPath, streamInjectPath);
    if (missing === null) return t.skip('nm is not installed');
    assert.deepEqual(missing, []);
  });

  it('without a plan gives what the production module gives, and leaks nothing', () => {
    const steps = [whole('e697a5'), whole('ff', `${P}.decodeWhole.fatal`), chunk('e697'), encodeWhole("'\\u65e5'"),
      `${externalOutput}.length`, transcode('e697a5'), details, prescan, sniff, 'm.protocol']
      .map((code) => ({ code }));
    const injected = run({ addon: streamInjectPath, steps });
    const production = run({ addon: streamAddonPath, steps });
    assert.deepEqual(injected.steps, production.steps);
    assert.deepEqual(injected.keys, production.keys);
    assert.deepEqual(injected.steps[0], { returned: { type: 'string', value: '\u65e5' } });
    assert.deepEqual(injected.steps[1], { returned: { type: 'null' } });
    assertNothingLeaked(injected);
    assert.equal(injected.stderr, '');
  });
});

describe('the stream module: registration failures', { skip }, () => {
  const exportsAfter = ['encodingNames', 'protocol', 'decodeWhole', 'decodeChunk', 'encodeChunk', 'encodeInto',
    'transcodeChunk', 'detectEncoding', 'htmlPrescan'];
  // [failing call, message, own properties stored]: the error pending at the
  // end of loading makes the runtime refuse what the entry tries after it.
  const rows = [
    ['napi_set_element@1', 'Failed to register export `encodingNames`', []],
    ['napi_create_object@1', 'Failed to register export `protocol`', ['encodingNames']],
    ['napi_create_uint32@3', 'Failed to register export `protocol`', ['encodingNames']],
    ['napi_create_function@1', 'Failed to register function `decode_whole`', ['encodingNames', 'protocol']],
    ['napi_create_function@7', 'Failed to register function `html_prescan`', exportsAfter.slice(0, -1)],
    ['napi_set_named_property@1', 'Failed to register export `encodingNames`', []],
  ];
  for (const [call, message, stored] of rows) {
    it(`${call} fails: "${message}" is thrown at load, and the entry still returns exports`, () => {
      const result = run({ addon: streamInjectPath, loadPlan: `${call}=9` });
      assert.deepEqual(result.load, error('GenericFailure', message));
      assert.equal(result.sameExports, true);
      assert.deepEqual(result.keys, ['marker', ...stored]);
      assertNothingLeaked(result);
    });
  }
});

describe('the stream module: failing calls', { skip }, () => {
  it('every function throws the fetch failure of its arguments', () => {
    runRows([whole('41'), chunk('41'), encodeWhole("'a'"), transcode('41'), details, prescan, sniff,
      `m.encodeInto(${UTF8}, 'a', new Uint8Array(4), new Float64Array(3))`]
      .map((code) => ['napi_get_cb_info@1=9', code, error('GenericFailure', 'Failed to initialize napi function call.')]));
  });

  it('a failure while reading an argument or making the result is thrown, with the call\'s status', () => {
    runRows([
      ['napi_get_value_uint32@1=6', whole('41'), error('NumberExpected', 'Expected a number for the encoding and flags')],
      ['napi_get_value_uint32@1=9', transcode('41', '0'), error('GenericFailure', 'Expected a number for the encoding')],
      ['napi_get_typedarray_info@1=9', chunk('41'), error('InvalidArg', 'Expected a Uint8Array for the state')],
      ['napi_get_value_string_latin1@1=9', details, error('GenericFailure', 'Expected a string for the hint')],
      ['napi_create_string_latin1@1=9', whole('41'), error('GenericFailure', 'Failed to convert native string into JavaScript string')],
      ['napi_create_string_utf16@1=9', chunk('e697a5'), error('GenericFailure', 'Failed to convert native string into JavaScript string')],
      ['napi_create_buffer_copy@1=9', copiedOutput, error('GenericFailure', 'Failed to create napi buffer')],
      ['napi_create_external_buffer@1=9', externalOutput, error('GenericFailure', 'Failed to create napi buffer')],
    ]);
  });

  // The answers that are numbers, null or arrays: a runtime that cannot
  // make one must not leave the caller with undefined, which the JavaScript
  // side would take for an answer (decodeWhole's undefined for text).
  it('a number, null or array the runtime cannot make is a thrown Error, never undefined', () => {
    runRows([
      ['napi_get_null@1=9', whole('ff', `${P}.decodeWhole.fatal`), error('GenericFailure', 'Failed to get null')],
      ['napi_create_double@1=9', prescan, error('GenericFailure', 'Failed to create a number')],
      ['napi_create_double@1=9', sniff, error('GenericFailure', 'Failed to create a number')],
      ['napi_create_double@1=9', chunk('ff', `${P}.decodeChunk.fatal | ${P}.decodeChunk.fresh`), error('GenericFailure', 'Failed to create a number')],
      ['napi_create_double@1=9', encodeWhole("'\\u00e9'"), error('GenericFailure', 'Failed to create a number')],
      ['napi_create_array_with_length@1=9', details, error('GenericFailure', 'Failed to create an array')],
      ['napi_set_element@2=9', details, error('GenericFailure', 'Failed to create an array')],
      ['napi_create_double@2=9', transcode('ff', `${P}.transcodeChunk.fatal | ${P}.transcodeChunk.last | ${P}.transcodeChunk.fresh`),
        error('GenericFailure', 'Failed to create a number')],
    ]);
  });

  it('an exception already pending reaches the caller in place of the value, and the output is freed', () => {
    runRows([
      ['napi_create_string_utf16@1=pending', chunk('e697a5'), injectedPending],
      ['napi_create_external_buffer@1=pending', externalOutput, injectedPending],
      ['napi_create_double@1=pending', prescan, injectedPending],
    ]);
  });
});
