'use strict';
// Node-API failures that a real runtime does not produce on its own, injected
// into the test build whatwg_transcode_inject (test/inject/inject.cc), each
// scenario in a process of its own: what JavaScript sees when any call site
// fails, and that references and heap blocks are all given back.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root, addonPath } = require('./support.js');

const {
  injectPath, skipWithoutInject: skip, runScenario: run, runRows, notInjectable, assertNothingLeaked, error,
} = require('../inject/harness.js');

// Fails the first look at the byte argument, so that it takes the full
// sequence and is held by a reference.
const fullSequence = 'napi_get_typedarray_info@1=9;';
const injectedPending = error('INJECTED', 'injected pending exception');
const returnedUndefined = { returned: { type: 'undefined' } };
const notString = (status) => error(status, 'Failed to convert JavaScript value `String` into std::string');
const fillFailed = (status) => error(status, 'Failed to convert napi `String` into std::string');
const noReference = error('InvalidArg', 'Create Error reference failed').threw;
// Statuses the addon has no name for: 23 (napi_cannot_run_js, newer than the
// table) and 31 lie within the range of the napi_status type; numbers beyond
// it (77, -1) cannot be held by that type in C++, and the undefined-behaviour
// sanitizer flags the addon's first look at one, so they are left out there.
const unknownStatuses = [23, 31, ...(process.env.UBSAN_OPTIONS ? [] : [77, 1024, -1, 0x7fffffff])];


describe('the inject build', { skip }, () => {
  it('wraps every Node-API function the production addon imports', (t) => {
    const missing = notInjectable(addonPath, injectPath);
    if (missing === null) return t.skip('nm is not installed');
    assert.deepEqual(missing, []);
  });

  it('without a plan behaves as the production build and leaks nothing', () => {
    const result = runRows([
      [null, "m.encode('h\u00e9llo', 'windows-1252')", { returned: { type: 'Buffer', hex: '68e96c6c6f' } }],
      [null, "m.decode(hex('e6 97 a5'), 'utf-8')", { returned: { type: 'string', value: '\u65e5' } }],
      [null, "m.encodeWithBuffer(hex('c3 a9'), 'utf-8', 'latin1')", { returned: { type: 'Buffer', hex: 'e9' } }],
      [null, "m.decode(hex('ff'), 'utf-8')", error('InvalidArg', 'Decoding from utf-8 to UTF-8 had unmappable characters')],
    ]);
    assert.deepEqual(result.keys, ['marker', 'encode', 'encodeWithBuffer', 'decode']);
    assert.equal(result.sameExports, true);
    assert.equal(result.stderr, '');
  });
});

describe('loading: registration failures', { skip }, () => {
  const registration = [
    // [failing call, message, own properties afterwards]
    ['napi_create_function@1', 'Failed to register function `encode`', []],
    ['napi_create_function@2', 'Failed to register function `encode_with_buffer`', ['encode']],
    ['napi_create_function@3', 'Failed to register function `decode`', ['encode', 'encodeWithBuffer']],
    ['napi_set_named_property@1', 'Failed to register export `encode`', []],
    ['napi_set_named_property@2', 'Failed to register export `encodeWithBuffer`', ['encode']],
    ['napi_set_named_property@3', 'Failed to register export `decode`', ['encode', 'encodeWithBuffer']],
  ];
  for (const [call, message, stored] of registration) {
    it(`${call} fails: "${message}" is thrown at load, and the entry goes on`, () => {
      const result = run({ loadPlan: `${call}=9`, steps: [{ code: "Object.keys(m).length" }] });
      assert.deepEqual(result.load, error('GenericFailure', message));
      // The entry returns the exports object it was given.
      assert.equal(result.sameExports, true);
      assert.deepEqual(result.keys, ['marker', ...stored]);
      // It goes on with the later entries: their functions are created, but
      // while the thrown error is pending the runtime refuses every further
      // napi_create_function with PendingException, so nothing more is stored.
      assert.equal(result.report.calls.napi_create_function, 3);
      const refusedLater = 3 - Number(call.at(-1));
      if (refusedLater > 0) {
        assert.deepEqual(result.report.realFailures.napi_create_function, { 10: refusedLater });
      }
      assertNothingLeaked(result);
    });
  }

  it('a failure that leaves nothing pending does not hold up the later entries', () => {
    // A runtime answering PendingException without an exception: nothing is
    // thrown, and encodeWithBuffer and decode are still registered.
    const result = run({
      loadPlan: 'napi_create_function@1=10',
      steps: [{ code: "m.decode(m.encodeWithBuffer(hex('c3a9'), 'utf-8', 'latin1'), 'latin1')" }],
    });
    assert.deepEqual(result.load, returnedUndefined);
    assert.deepEqual(result.keys, ['marker', 'encodeWithBuffer', 'decode']);
    assert.deepEqual(result.steps[0], { returned: { type: 'string', value: '\u00e9' } });
  });

  it('the first failure is thrown; a later one is dropped', () => {
    const result = run({ loadPlan: 'napi_create_function@1=9;napi_create_function@2=11;napi_set_named_property@1=16' });
    assert.deepEqual(result.load, error('GenericFailure', 'Failed to register function `encode`'));
  });

  it('a status beyond the known ones is thrown with the code Unknown', () => {
    for (const status of unknownStatuses) {
      const result = run({ loadPlan: `napi_create_function@2=${status}` });
      assert.deepEqual(result.load, error('Unknown', 'Failed to register function `encode_with_buffer`'), String(status));
    }
  });

  it('require throws the pending error, caches nothing, and loads on the next attempt', () => {
    const result = run({ load: 'require', loadPlan: 'napi_create_function@3=19' });
    assert.deepEqual(result.load, error('ArrayBufferExpected', 'Failed to register function `decode`'));
    assert.deepEqual(result.reload, { returned: { type: 'object', proto: 'Array', keys: ['0', '1', '2'] } });
    assert.deepEqual(result.names, ['encode', 'encodeWithBuffer', 'decode']);
  });
});

describe('calls: arguments', { skip }, () => {
  it('napi_get_cb_info fails: "Failed to initialize napi function call." with the status by name', () => {
    const names = [null, 'InvalidArg', 'ObjectExpected', 'StringExpected', 'NameExpected',
      'FunctionExpected', 'NumberExpected', 'BooleanExpected', 'ArrayExpected', 'GenericFailure',
      'PendingException', 'Cancelled', 'EscapeCalledTwice', 'HandleScopeMismatch',
      'CallbackScopeMismatch', 'QueueFull', 'Closing', 'BigintExpected', 'DateExpected',
      'ArrayBufferExpected', 'DetachableArraybufferExpected', 'WouldDeadlock', 'NoExternalBuffersAllowed'];
    const message = 'Failed to initialize napi function call.';
    const rows = [];
    for (let status = 1; status <= 22; status++) {
      if (status === 10) continue;
      rows.push([`napi_get_cb_info@1=${status}`, "m.encode('a', 'utf-8')", error(names[status], message)]);
    }
    for (const status of unknownStatuses) {
      rows.push([`napi_get_cb_info@1=${status}`, "m.encode('a', 'utf-8')", error('Unknown', message)]);
    }
    rows.push(
      ['napi_get_cb_info@1=9', "m.decode(hex('41'), 'utf-8')", error('GenericFailure', message)],
      ['napi_get_cb_info@1=9', "m.encodeWithBuffer(hex('41'), 'utf-8', 'latin1')", error('GenericFailure', message)],
      // PendingException with no exception pending: nothing is thrown, and
      // the call returns undefined.
      ['napi_get_cb_info@1=10', "m.encode('a', 'utf-8')", returnedUndefined],
    );
    runRows(rows);
  });

  // A Uint8Array is read without a reference of its own; the full sequence,
  // reference included, runs only when the first look at the value fails.
  it('the byte argument: reference and typed-array info refused for a real Uint8Array', () => {
    runRows([
      [`${fullSequence}napi_create_reference@1=2`, "m.decode(hex('41'), 'utf-8')",
        error('ObjectExpected', 'Failed to create reference from TypedArray')],
      [`${fullSequence}napi_create_reference@1=9`, "m.encodeWithBuffer(hex('41'), 'utf-8', 'latin1')",
        error('GenericFailure', 'Failed to create reference from TypedArray')],
      // The reference taken before is deleted (checked by the leak count).
      ['napi_get_typedarray_info@*=9', "m.decode(hex('41'), 'utf-8')",
        error('GenericFailure', 'Get TypedArray info failed')],
      ['napi_get_typedarray_info@*=19', "m.encodeWithBuffer(hex('41'), 'utf-8', 'latin1')",
        error('ArrayBufferExpected', 'Get TypedArray info failed')],
      // When only the first look fails, the array is held by a reference and
      // the call goes on as usual.
      [fullSequence, "m.decode(hex('41'), 'utf-8')", { returned: { type: 'string', value: 'A' } }],
    ]);
  });

  it('a string argument: the length query or the fill fails for a real string', () => {
    const longLabel = "'x'.repeat(70)";
    runRows([
      // encode reads its text (as UTF-16: a length query, then the fill)
      // before the label, whatever the output encoding.
      ['napi_get_value_string_utf16@1=9', "m.encode('abc', 'utf-8')", notString('GenericFailure')],
      ['napi_get_value_string_utf16@2=9', "m.encode('abc', 'latin1')", fillFailed('GenericFailure')],
      ['napi_get_value_string_utf16@2=9', "m.encode('abc', 'utf-8')", fillFailed('GenericFailure')],
      // A short ASCII label is read in one call as UTF-16. When that fails,
      // or the label is longer, it is read as UTF-8: in one call when short,
      // else with the length query and the fill after that first try.
      ['napi_get_value_string_utf16@1=9', "m.decode(hex('41'), 'utf-8')", { returned: { type: 'string', value: 'A' } }],
      ['napi_get_value_string_utf16@3=9;napi_get_value_string_utf8@1=6', "m.encode('abc', 'utf-8')",
        notString('NumberExpected')],
      ['napi_get_value_string_utf16@1=9;napi_get_value_string_utf8@1=9', "m.decode(hex('41'), 'utf-8')",
        notString('GenericFailure')],
      ['napi_get_value_string_utf8@2=9', `m.decode(hex('41'), ${longLabel})`, notString('GenericFailure')],
      ['napi_get_value_string_utf8@3=9', `m.decode(hex('41'), ${longLabel})`, fillFailed('GenericFailure')],
      ['napi_get_value_string_utf16@2=9;napi_get_value_string_utf8@1=9', "m.encodeWithBuffer(hex('41'), 'utf-8', 'latin1')",
        notString('GenericFailure')],
      ['napi_get_value_string_utf8@3=9', `m.encodeWithBuffer(hex('41'), 'utf-8', ${longLabel})`,
        fillFailed('GenericFailure')],
      // napi_typeof fails while the message is built: an empty message with
      // typeof's status.
      ['napi_typeof@1=9', "m.encode(42, 'utf-8')", error('GenericFailure', '')],
      ['napi_get_value_string_utf16@1=9;napi_get_value_string_utf8@1=9;napi_typeof@1=2', "m.decode(hex('41'), 'utf-8')",
        error('ObjectExpected', '')],
    ]);
  });

  it('rendering a value for the message fails', () => {
    const object = "m.encode({ a: 1 }, 'utf-8')";
    const longObject = "m.encode({ a: 'x'.repeat(80) }, 'utf-8')";
    const fn = "m.encode(function foo() {}, 'utf-8')";
    runRows([
      // Numbers and booleans: their string form cannot be made or read.
      ['napi_coerce_to_string@1=9', "m.encode(42, 'utf-8')", error('GenericFailure', '')],
      ['napi_get_value_string_utf8@1=9', "m.encode(true, 'utf-8')", error('GenericFailure', '')],
      // Objects: each step of calling JSON.stringify.
      ['napi_get_global@1=9', object, error('GenericFailure', 'Get global object from Env failed')],
      ['napi_get_named_property@1=9', object, error('GenericFailure', 'Get named property failed')],
      ['napi_get_named_property@2=5', object, error('FunctionExpected', 'Get named property failed')],
      ['napi_get_undefined@1=9', object, error('GenericFailure', 'Get undefined value failed')],
      ['napi_call_function@1=9', object, error('GenericFailure', 'Call Function failed')],
      // The call reports an exception but none is pending: the exception
      // taken is undefined, which cannot be held by a reference.
      ['napi_call_function@1=10', object, error('InvalidArg', 'Create Error reference failed')],
      // The JSON text itself cannot be converted (a long one is read with a
      // length query and a fill after the first try).
      ['napi_get_value_string_utf8@1=9', object, notString('GenericFailure')],
      ['napi_get_value_string_utf8@3=9', longObject, fillFailed('GenericFailure')],
      // Functions: the name cannot be read or converted.
      ['napi_get_named_property@1=9', fn, error('GenericFailure', 'Get function name failed')],
      ['napi_get_value_string_utf8@1=9', fn, notString('GenericFailure')],
      // A label position renders the same way.
      ['napi_get_global@1=9', "m.decode(hex('41'), [1])", error('GenericFailure', 'Get global object from Env failed')],
      ['napi_get_named_property@1=9', "m.encodeWithBuffer(hex('41'), 'utf-8', () => 1)",
        error('GenericFailure', 'Get function name failed')],
    ]);
  });

  it('a record made from a thrown exception when its parts cannot be read', () => {
    const throwing = (value) => `m.encode({ toJSON() { throw ${value}; } }, 'utf-8')`;
    const typeError = throwing("new TypeError('boom')");
    const plain = throwing("{ toString() { return 'bad'; } }");
    const longPlain = throwing("{ toString() { return 'b'.repeat(80); } }");
    runRows([
      ['napi_create_reference@1=2', typeError, error('ObjectExpected', 'Create Error reference failed')],
      // No string form: an empty message; the cause (undefined) still follows.
      ['napi_coerce_to_string@1=9', plain, error('GenericFailure', '', noReference)],
      ['napi_get_value_string_utf8@1=9', plain, error('GenericFailure', '', noReference)],
      ['napi_get_value_string_utf8@2=9', longPlain, error('GenericFailure', '', noReference)],
      ['napi_get_value_string_utf8@3=9', longPlain, error('GenericFailure', '', noReference)],
      // Its cause cannot be read: no cause.
      ['napi_coerce_to_object@1=9', plain, error('GenericFailure', 'bad')],
      ['napi_get_named_property@3=9', plain, error('GenericFailure', 'bad')],
      // Not known to be an error object: a new Error instead of the TypeError.
      ['napi_is_error@1=9', typeError, error('GenericFailure', 'TypeError: boom', noReference)],
    ]);
  });
});

describe('calls: releasing the byte argument', { skip }, () => {
  const unref = error('GenericFailure', 'Failed to unref ArrayBuffer reference in drop');
  it('a failing unref or delete is thrown, and wins over what the call does afterwards', () => {
    runRows([
      [`${fullSequence}napi_reference_unref@1=9`, "m.decode(hex('41'), 'utf-8')", unref],
      [`${fullSequence}napi_reference_unref@1=9`, "m.encodeWithBuffer(hex('41'), 'utf-8', 'latin1')", unref],
      [`${fullSequence}napi_delete_reference@1=11`, "m.decode(hex('41'), 'utf-8')",
        error('Cancelled', 'Failed to delete ArrayBuffer reference in drop')],
      [`${fullSequence}napi_delete_reference@1=11`, "m.encodeWithBuffer(hex('41'), 'utf-8', 'utf-8')",
        error('Cancelled', 'Failed to delete ArrayBuffer reference in drop')],
      // Both fail: the unref's error was thrown first.
      [`${fullSequence}napi_reference_unref@1=9;napi_delete_reference@1=11`, "m.decode(hex('41'), 'utf-8')", unref],
      // Over a label that is no string, an operation failure, a delivery failure.
      [`${fullSequence}napi_reference_unref@1=9`, "m.decode(hex('41'), 42)", unref],
      [`${fullSequence}napi_reference_unref@1=9`, "m.encodeWithBuffer(hex('41'), 'utf-8', {})", unref],
      [`${fullSequence}napi_reference_unref@1=9`, "m.decode(hex('41'), 'nope')", unref],
      [`${fullSequence}napi_reference_unref@1=9`, "m.encodeWithBuffer(hex('e6 97 a5'), 'utf-8', 'latin1')", unref],
      [`${fullSequence}napi_reference_unref@1=9;napi_create_string_latin1@1=13`, "m.decode(hex('41'), 'utf-8')", unref],
      [`${fullSequence}napi_reference_unref@1=9;napi_create_external_buffer@1=9`, "m.encodeWithBuffer(hex('41'), 'utf-8', 'utf-16le')", unref],
    ]);
  });
});

// Output long enough to become an external Buffer (in this build: more than
// 4 KiB).
// (Not ASCII and not UTF-8: ASCII text, and any text into UTF-8, is written
// straight into a Buffer of the runtime's.)
const longEncode = "m.encode('\u00e9bc'.repeat(2000), 'windows-1252')";
const longUtf8 = "m.encode('\u00e9bc'.repeat(2000), 'utf-8')";
const middleUtf8 = "m.encode('\u00e9bc'.repeat(1000), 'utf-8')";
const longAscii = "m.encode('ab'.repeat(600), 'utf-8')";
const longConversion = "m.encodeWithBuffer(Buffer.alloc(5000, 0xe9), 'latin1', 'utf-8')";
// Decoded text long enough to become an external string, where the runtime
// copies long strings slowly (before Node.js 26); elsewhere it is copied
// onto the runtime's heap, as shorter text always is.
const externalStrings = Number(process.versions.node.split('.')[0]) < 26;
const longLatin1 = "m.decode(Buffer.alloc(70000, 0x41), 'latin1')";
const longUtf16 = "m.decode(Buffer.alloc(140000, 0xe6), 'utf-16le')";

describe('calls: delivering the result', { skip }, () => {
  it('a Buffer or a string that cannot be created', () => {
    const buffer = (status) => error(status, 'Failed to create napi buffer');
    const string = (status) => error(status, 'Failed to convert native string into JavaScript string');
    runRows([
      ['napi_create_buffer@1=9', "m.encode('', 'utf-8')", buffer('GenericFailure')],
      // Same encoding on both sides: the input is copied.
      ['napi_create_buffer_copy@1=9', "m.encodeWithBuffer(hex('41'), 'utf-8', 'utf8')", buffer('GenericFailure')],
      // The runtime frees the bytes itself after most failures (inject.cc
      // does so in its place), not after InvalidArg: no block is left either way.
      // Outputs of more than 4 KiB become external Buffers; shorter ones are
      // copies.
      ['napi_create_buffer_copy@1=9', "m.encode('\u00e9bc', 'windows-1252')", buffer('GenericFailure')],
      // UTF-8 output of short text, and of text of more than 4 Ki units, is
      // written into a Buffer of its exact length, made first; text in
      // between is encoded into a block and copied into the Buffer. When the
      // Buffer cannot be made, nothing else is tried.
      ['napi_create_buffer@1=9', "m.encode('\u00e9bc', 'utf-8')", buffer('GenericFailure')],
      ['napi_create_buffer_copy@1=9', middleUtf8, buffer('GenericFailure')],
      ['napi_create_buffer@1=9', longUtf8, buffer('GenericFailure')],
      ['napi_create_buffer@1=1', "m.encode('\u00e9\ud83d\ude00', 'utf-8')", buffer('InvalidArg')],
      // ASCII text goes into a Buffer made first; when that cannot be made,
      // the text takes the general path, whose own Buffer is a copy.
      ['napi_create_buffer@1=9', "m.encode('abc', 'utf-8')", { returned: { type: 'Buffer', hex: '616263' } }],
      ['napi_create_buffer@1=9;napi_create_buffer_copy@1=9', "m.encode('abc', 'windows-1252')", buffer('GenericFailure')],
      // Into UTF-8, the general path's Buffer is made the same way.
      ['napi_create_buffer@*=9', "m.encode('abc', 'utf-8')", buffer('GenericFailure')],
      ['napi_create_buffer@1=9', "m.encode('abc'.repeat(2000), 'shift_jis')",
        { returned: { type: 'Buffer', length: 6000, hex: '61626361626361626361626361626361' } }],
      // ASCII text longer than the scratch block (1024 units in this build)
      // is measured and then written by the runtime as Latin-1 into a Buffer
      // of its length (after the length query of every text: a look at its
      // start, its UTF-8 length, the label; then the Buffer, the fill, and
      // the last character through the string's wrapper object). Any of
      // those failing leaves the general path.
      ...[null, 'napi_get_value_string_utf16@2=9', 'napi_get_value_string_utf8@1=9',
        'napi_create_buffer@1=9', 'napi_get_value_string_latin1@1=9', 'napi_coerce_to_object@1=9', 'napi_get_element@1=9',
        'napi_get_value_string_latin1@2=9'].map((plan) =>
        [plan, longAscii, { returned: { type: 'Buffer', length: 1200, hex: '61626162616261626162616261626162' } }]),
      // When no Buffer can be made that way, the general path's (a copy at
      // this length) is the last one tried.
      ['napi_create_buffer@*=9', longAscii, { returned: { type: 'Buffer', length: 1200, hex: '61626162616261626162616261626162' } }],
      ['napi_create_buffer@*=9;napi_create_buffer_copy@1=9', longAscii, buffer('GenericFailure')],
      // (The runtime's fill is the one that raises the exception.)
      ['napi_get_value_string_latin1@1=pending', longAscii, injectedPending],
      ['napi_create_external_buffer@1=9', longEncode, buffer('GenericFailure')],
      ['napi_create_external_buffer@1=1', longEncode, buffer('InvalidArg')],
      ['napi_create_external_buffer@1=9', longConversion, buffer('GenericFailure')],
      ['napi_create_external_buffer@1=22;napi_create_buffer_copy@1=16', longEncode, buffer('Closing')],
      ['napi_create_string_latin1@1=9', "m.decode(hex('41'), 'utf-8')", string('GenericFailure')],
      ['napi_create_string_utf16@1=9', "m.decode(hex('e6 97 a5'), 'utf-8')", string('GenericFailure')],
      ['napi_create_string_utf16@1=31', "m.decode(hex('00 d8 00 dc'), 'utf-16le')", string('Unknown')],
      // Long text becomes an external string; its storage and the memory
      // reported to the collector are given back when that is refused too.
      // Where it is copied instead, its storage is given back all the same.
      ...(externalStrings ? [
        ['node_api_create_external_string_latin1@1=9', longLatin1, string('GenericFailure')],
        ['node_api_create_external_string_latin1@1=1', longLatin1, string('InvalidArg')],
        ['node_api_create_external_string_utf16@1=9', longUtf16, string('GenericFailure')],
        ['node_api_create_external_string_utf16@1=1', longUtf16, string('InvalidArg')],
      ] : [
        ['napi_create_string_latin1@1=9', longLatin1, string('GenericFailure')],
        ['napi_create_string_utf16@1=1', longUtf16, string('InvalidArg')],
      ]),
      // The memory report is advisory: its failure changes nothing.
      ['napi_adjust_external_memory@*=9', `${longUtf16}.length`, { returned: { type: 'number', value: 70000 } }],
    ]);
  });

  it('with external buffers refused (NoExternalBuffersAllowed) the bytes are copied into the Buffer', () => {
    const calls = [
      "m.encode('h\u00e9llo \u65e5\u672c', 'utf-8')",
      "m.encode('\u65e5\u672c', 'shift_jis')",
      "m.encodeWithBuffer(hex('68 c3 a9'), 'utf-8', 'windows-1252')",
      "m.encodeWithBuffer(hex('ff fe 41 00'), 'utf-16le', 'gb18030')",
      "m.encode('', 'utf-8')",
    ];
    const rows = [];
    for (const code of calls) {
      rows.push([null, code], ['napi_create_external_buffer@*=22', code]);
    }
    const result = run({ steps: rows.map(([plan, code]) => ({ plan, code })) });
    for (let i = 0; i < rows.length; i += 2) {
      assert.equal(result.steps[i].returned.type, 'Buffer', rows[i][1]);
      assert.deepEqual(result.steps[i + 1], result.steps[i], rows[i][1]);
    }
    assertNothingLeaked(result);
  });

  it("the runtime's own refusals: it frees the bytes it took and keeps the ones it did not", () => {
    // A length beyond the largest Buffer: the runtime takes the bytes, throws
    // its own Error, frees them through the finalizer; its Error wins.
    // A pending exception: the runtime returns PendingException before taking
    // the bytes; the addon frees them, and the pending exception wins.
    const result = runRows([
      ['napi_create_external_buffer@1=oversize', longEncode, {
        threw: { type: 'object', proto: 'Error', plainError: true, code: 'ERR_BUFFER_TOO_LARGE', hasCause: false,
          message: `Cannot create a Buffer larger than 0x${require('node:buffer').constants.MAX_LENGTH.toString(16)} bytes` },
      }],
      ['napi_create_external_buffer@1=pending', longEncode, injectedPending],
      ['napi_create_external_buffer@1=pending', longConversion, injectedPending],
    ]);
    assert.deepEqual(result.report.realFailures.napi_create_external_buffer, { 9: 1, 10: 2 });
  });
});

describe('calls: thrown errors', { skip }, () => {
  it('an exception already pending reaches the caller in place of the failure or the value', () => {
    runRows([
      // Over an operation failure.
      [`${fullSequence}napi_delete_reference@1=pending`, "m.decode(hex('41'), 'nope')", injectedPending],
      ['napi_get_value_string_utf16@2=pending', "m.encodeWithBuffer(hex('ff'), 'utf-8', 'latin1')", injectedPending],
      // Over a value: a string created while the exception is pending.
      ['napi_create_string_latin1@1=pending', "m.decode(hex('41'), 'utf-8')", injectedPending],
      ['napi_get_value_string_utf16@3=pending', "m.encode('abc', 'utf-8')", injectedPending],
    ]);
  });

  it('when the error cannot be built or thrown, the call returns without crashing', () => {
    const failing = "m.decode(hex('ff'), 'utf-8')";
    const message = 'Decoding from utf-8 to UTF-8 had unmappable characters';
    runRows([
      // napi_is_exception_pending fails: the new error is thrown all the same.
      ['napi_is_exception_pending@1=9', failing, error('InvalidArg', message)],
      // Without an Error object or without napi_throw nothing is thrown.
      ['napi_create_error@1=9', failing, returnedUndefined],
      ['napi_throw@1=9', failing, returnedUndefined],
      // Without the code string the Error has no code (the statuses of these
      // calls are not examined).
      ['napi_create_string_utf8@1=9', failing,
        { threw: { type: 'object', proto: 'Error', plainError: true, message, hasCause: false } }],
    ]);
  });

  it('a record dropped without being thrown reports release failures on standard error', () => {
    // The TypeError is thrown as itself; the record of its cause, which holds
    // a reference to { c: 1 }, is dropped. Its release is the second unref
    // and the second delete of the call.
    const code = "m.encode({ toJSON() { throw Object.assign(new TypeError('t'), { cause: { c: 1 } }); } }, 'utf-8')";
    const thrown = { threw: { type: 'object', proto: 'TypeError', plainError: false, message: 't', hasCause: true,
      cause: { type: 'object', proto: 'Object', keys: ['c'] } } };
    const unrefFails = runRows([['napi_reference_unref@2=9', code, thrown]]);
    assert.equal(unrefFails.stderr, 'unref error reference failed: GenericFailure\n');
    const deleteFails = runRows([['napi_delete_reference@2=16', code, thrown]]);
    assert.equal(deleteFails.stderr, 'delete error reference failed: Closing\n');
    const both = runRows([['napi_reference_unref@2=11;napi_delete_reference@2=31', code, thrown]]);
    assert.equal(both.stderr, 'unref error reference failed: Cancelled\ndelete error reference failed: Unknown\n');
  });
});

describe('every call site failing in turn', { skip }, () => {
  // Calls covering every path of the frames: each delivery kind, each
  // argument failure and rendering, exceptions with causes, re-entry.
  const workloads = [
    "m.encode('h\u00e9llo w\u00f6rld', 'utf-8')",
    "m.encode('', 'iso-2022-jp')",
    "m.decode(hex('68 c3 a9'), 'utf-8')",
    "m.decode(hex('e6 97 a5'), 'utf-8')",
    "m.encodeWithBuffer(hex('68 c3 a9'), 'utf-8', 'latin1')",
    "m.encodeWithBuffer(hex('41 42'), 'utf-8', 'utf8')",
    "m.encode({ a: [1, 2] }, 'utf-8')",
    "m.encode(function foo() {}, 'utf-8')",
    "m.decode(hex('41'), 42.5)",
    "m.encodeWithBuffer(hex('41'), 'utf-8', true)",
    "m.encode({ toJSON() { throw Object.assign(new TypeError('t'), { cause: { c: 1 } }); } }, 'utf-8')",
    "m.encode({ toJSON() { throw { toString() { return 'x'; }, cause: new RangeError('r') }; } }, 'utf-8')",
    "m.decode(hex('ff'), 'utf-8')",
    "m.encode('\u65e5', 'latin1')",
    "m.decode(new Uint16Array(2), 'utf-8')",
    "m.decode('not bytes', 'utf-8')",
    "m.encodeWithBuffer(hex('41'), 'nope', 'utf-8')",
    "m.decode(hex('41'), { toJSON: () => m.decode(hex('42'), 'utf-8') })",
    longLatin1,
    longUtf16,
  ];

  for (const status of [9, 10, 1]) {
    it(`status ${status} at each of the first eight calls of every function: no crash, nothing leaked`, () => {
      const { report: { functions } } = run();
      const steps = [];
      for (const fn of functions) {
        for (let n = 1; n <= 8; n++) {
          for (const code of workloads) steps.push({ plan: `${fn}@${n}=${status}`, code });
        }
      }
      const result = run({ steps });
      assert.equal(result.steps.length, steps.length);
      for (const [i, outcome] of result.steps.entries()) {
        // Whatever happens is a value or a thrown value, never a crash.
        assert.ok('returned' in outcome || 'threw' in outcome, JSON.stringify(steps[i]));
      }
      const lines = result.stderr.split('\n').filter(Boolean);
      for (const line of lines) assert.match(line, /^(unref|delete) error reference failed: \w+$/);
      assertNothingLeaked(result);
    });
  }
});

describe('worker threads stopped in the middle of calls', { skip }, () => {
  it('leave no reference and no block behind, and the process exits cleanly', () => {
    // While a worker stops, the runtime refuses napi_create_external_buffer
    // with PendingException before taking the bytes; the addon frees them.
    // Strings made external in a worker are finalized after the runtime has
    // let go of the addon, which therefore stays loaded.
    const reportPath = path.join(os.tmpdir(), `whatwg-inject-${process.pid}-terminate.json`);
    const child = spawnSync(process.execPath,
      ['--expose-gc', path.join(root, 'test', 'inject', 'terminate.js'), '6', '16'], {
        env: { ...process.env, WHATWG_INJECT_ADDON: injectPath, WHATWG_INJECT_REPORT: reportPath },
        encoding: 'utf8',
        timeout: 120000,
      });
    assert.equal(child.signal, null, `killed by ${child.signal}\n${child.stderr}`);
    assert.equal(child.status, 0, child.stderr);
    assert.equal(child.stderr, '');
    const report = JSON.parse(fs.readFileSync(reportPath, 'utf8'));
    fs.rmSync(reportPath);
    assert.ok((report.externalStrings > 0 || !externalStrings) && report.externalBuffers > 0, JSON.stringify(report));
    assert.equal(report.refs.live, 0, JSON.stringify(report.refs));
    assert.equal(report.refs.unknownDeletes, 0);
    assert.equal(report.blocks.live, 0, JSON.stringify(report.blocks));
    assert.equal(report.blocks.unknownFrees, 0);
  });
});
