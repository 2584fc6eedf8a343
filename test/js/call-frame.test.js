'use strict';
// What callers see at the boundary: argument fetching and conversion, the
// failures those produce, and the values delivered.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const { constants } = require('node:buffer');
const { transcode, hex, throwsError, notAString } = require('./support.js');

const { encode, decode, encodeWithBuffer } = transcode;
const ascii = Buffer.from('hi');

// Every string position of the three functions, with valid values elsewhere.
const stringPositions = [
  ['encode text', (v) => encode(v, 'utf-8')],
  ['encode label', (v) => encode('hi', v)],
  ['decode label', (v) => decode(ascii, v)],
  ['encodeWithBuffer fromLabel', (v) => encodeWithBuffer(ascii, v, 'utf-8')],
  ['encodeWithBuffer toLabel', (v) => encodeWithBuffer(ascii, 'utf-8', v)],
];

describe('string arguments that are not strings', () => {
  const renderings = [
    ['undefined', undefined, 'Undefined'],
    ['null', null, 'Null'],
    ['the number 42', 42, 'Number 42 '],
    ['a fraction', -1.5, 'Number -1.5 '],
    ['NaN', NaN, 'Number NaN '],
    ['true', true, 'Boolean true '],
    ['false', false, 'Boolean false '],
    ['a symbol', Symbol('s'), 'Symbol'],
    ['a BigInt', 10n, 'Unknown'],
    ['the array [1,2]', [1, 2], 'Object [1,2]'],
    ['an object with non-ASCII text', { a: 'é日' }, 'Object {"a":"é日"}'],
    ['a String object', new String('utf-8'), 'Object "utf-8"'],
    ['a Date', new Date(0), 'Object "1970-01-01T00:00:00.000Z"'],
    ['a Buffer', Buffer.from([1]), 'Object {"type":"Buffer","data":[1]}'],
    ['an object whose toJSON returns undefined', { toJSON() {} }, 'Undefined'],
    ['a function named foo', function foo() {}, 'function foo(..) '],
    ['an unnamed arrow function', (() => () => {})(), 'function anonymous(..) '],
    ['a class named C', class C {}, 'function C(..) '],
    ['a bound function', function g() {}.bind(null), 'function bound g(..) '],
  ];
  for (const [position, call] of stringPositions) {
    it(`${position}: code StringExpected, the value rendered in the message`, () => {
      for (const [what, value, rendering] of renderings) {
        assert.doesNotThrow(() => {
          throwsError(() => call(value), 'StringExpected', notAString(rendering));
        }, what);
      }
    });
  }

  it('an object whose JSON.stringify throws: the caller gets that very exception', () => {
    const cyclic = {};
    cyclic.self = cyclic;
    for (const [position, call] of stringPositions) {
      assert.throws(() => call(cyclic), (err) => {
        assert.equal(Object.getPrototypeOf(err), TypeError.prototype, position);
        assert.match(err.message, /circular/);
        return true;
      });
      const thrown = new TypeError('from toJSON');
      assert.throws(() => call({ toJSON() { throw thrown; } }), (err) => err === thrown, position);
      assert.throws(() => call({ big: 1n }), (err) => err instanceof TypeError, position);
    }
  });

  it('an exception that is not an error object becomes an Error with code GenericFailure', () => {
    // Its message is the exception's string form. Its cause is made from the
    // exception's `cause` property: here undefined, which cannot be held by
    // a reference.
    const err = throwsError(() => encode({ toJSON() { throw { toString: () => 'bad' }; } }, 'utf-8'),
      'GenericFailure', 'bad');
    assert.equal(Object.getPrototypeOf(err.cause), Error.prototype);
    assert.equal(err.cause.code, 'InvalidArg');
    assert.equal(err.cause.message, 'Create Error reference failed');

    // A cause that is an object is passed on as that object.
    const cause = { why: 'inner' };
    const withCause = throwsError(() => encode({ toJSON() { throw { cause }; } }, 'utf-8'),
      'GenericFailure', '[object Object]');
    assert.equal(withCause.cause, cause);

    // An exception that is its own cause ends without recursing for ever.
    const selfish = {};
    selfish.cause = selfish;
    const cyclicCause = throwsError(() => encode({ toJSON() { throw selfish; } }, 'utf-8'),
      'GenericFailure', '[object Object]');
    assert.equal(cyclicCause.cause, selfish);
  });

  it('a primitive thrown while rendering cannot be referenced: code InvalidArg, no cause', () => {
    for (const thrown of [42, 'text', undefined, null]) {
      const err = throwsError(() => encode({ toJSON() { throw thrown; } }, 'utf-8'),
        'InvalidArg', 'Create Error reference failed');
      assert.equal('cause' in err, false);
    }
  });

  it('an exception from reading a function name reaches the caller unchanged', () => {
    const thrown = new RangeError('no name');
    const fn = function () {};
    Object.defineProperty(fn, 'name', { get() { throw thrown; } });
    assert.throws(() => encode(fn, 'utf-8'), (err) => err === thrown);
  });

  it('a function name that is not a string is rendered in turn, to a bounded depth', () => {
    const numbered = function () {};
    Object.defineProperty(numbered, 'name', { value: 7 });
    throwsError(() => encode(numbered, 'utf-8'), 'StringExpected', notAString('Number 7 '));

    const own = function () {};
    Object.defineProperty(own, 'name', { get: () => own });
    throwsError(() => encode(own, 'utf-8'), 'StringExpected', notAString('Function'));
  });

  it('code run while rendering may call the module again', () => {
    const reentrant = { toJSON: () => decode(encode('é', 'latin1'), 'latin1') };
    throwsError(() => encode(reentrant, 'utf-8'), 'StringExpected', notAString('Object "é"'));
  });
});

describe('byte arguments', () => {
  const byteCalls = [
    ['decode', (v) => decode(v, 'utf-8')],
    ['encodeWithBuffer', (v) => encodeWithBuffer(v, 'utf-8', 'latin1')],
  ];
  const failures = [
    // Typed arrays of another element type.
    [new Int8Array(2), 'InvalidArg', 'Expected Uint8Array, got Int8Array'],
    [new Uint8ClampedArray(2), 'InvalidArg', 'Expected Uint8Array, got Uint8ClampedArray'],
    [new Int16Array(2), 'InvalidArg', 'Expected Uint8Array, got Int16Array'],
    [new Uint16Array(2), 'InvalidArg', 'Expected Uint8Array, got Uint16Array'],
    [new Int32Array(2), 'InvalidArg', 'Expected Uint8Array, got Int32Array'],
    [new Uint32Array(2), 'InvalidArg', 'Expected Uint8Array, got Uint32Array'],
    [new Float32Array(2), 'InvalidArg', 'Expected Uint8Array, got Float32Array'],
    [new Float64Array(2), 'InvalidArg', 'Expected Uint8Array, got Float64Array'],
    [new BigInt64Array(2), 'InvalidArg', 'Expected Uint8Array, got UnknownArray'],
    [new BigUint64Array(2), 'InvalidArg', 'Expected Uint8Array, got UnknownArray'],
    // Objects that are no typed array.
    [new DataView(new ArrayBuffer(2)), 'InvalidArg', 'Get TypedArray info failed'],
    [new ArrayBuffer(2), 'InvalidArg', 'Get TypedArray info failed'],
    [new SharedArrayBuffer(2), 'InvalidArg', 'Get TypedArray info failed'],
    [[0x68, 0x69], 'InvalidArg', 'Get TypedArray info failed'],
    [{ length: 0 }, 'InvalidArg', 'Get TypedArray info failed'],
    [() => {}, 'InvalidArg', 'Get TypedArray info failed'],
    [Symbol('s'), 'InvalidArg', 'Get TypedArray info failed'],
    // Primitives, which the runtime refuses to reference.
    [undefined, 'InvalidArg', 'Failed to create reference from TypedArray'],
    [null, 'InvalidArg', 'Failed to create reference from TypedArray'],
    ['hi', 'InvalidArg', 'Failed to create reference from TypedArray'],
    [42, 'InvalidArg', 'Failed to create reference from TypedArray'],
    [true, 'InvalidArg', 'Failed to create reference from TypedArray'],
  ];
  for (const [name, call] of byteCalls) {
    it(`${name}: only a Uint8Array is accepted`, () => {
      for (const [value, code, message] of failures) {
        assert.doesNotThrow(() => throwsError(() => call(value), code, message), String(message));
      }
    });
  }

  it('empty ranges: zero-length, at the end of a buffer, detached', () => {
    const detached = new Uint8Array(new ArrayBuffer(8), 2, 4);
    structuredClone(detached.buffer, { transfer: [detached.buffer] });
    assert.equal(detached.length, 0);
    const empties = [new Uint8Array(0), new Uint8Array(new ArrayBuffer(8), 8), Buffer.alloc(0), detached];
    for (const empty of empties) {
      assert.equal(decode(empty, 'utf-8'), '');
      assert.equal(decode(empty, 'iso-2022-kr'), '');
      for (const [from, to] of [['utf-8', 'utf8'], ['utf-8', 'latin1'], ['latin1', 'utf-16le']]) {
        const out = encodeWithBuffer(empty, from, to);
        assert.ok(Buffer.isBuffer(out));
        assert.equal(out.length, 0);
      }
    }
  });

  it('a view into a larger buffer is read from its own first byte for its own length', () => {
    const small = Buffer.from('\u00ef\u00bb\u00bfhi', 'latin1'); // from the shared pool
    const larger = Buffer.concat([Buffer.from('xyz'), small, Buffer.from([0xff, 0xfe])]);
    const slices = [small, larger.subarray(3, 8), new Uint8Array(larger.buffer, larger.byteOffset + 3, 5)];
    for (const slice of slices) {
      assert.equal(decode(slice, 'windows-1252'), 'hi'); // the mark at the view's start
      assert.deepEqual(encodeWithBuffer(slice, 'latin1', 'ascii'), hex('EF BB BF 68 69'));
      assert.deepEqual(encodeWithBuffer(slice, 'latin1', 'utf-16le'), hex('68 69'));
    }
  });

  it('a Uint8Array over a SharedArrayBuffer is read like any other', () => {
    const shared = new Uint8Array(new SharedArrayBuffer(6));
    shared.set(hex('78 C3 A9 E6 97 A5'));
    assert.equal(decode(shared.subarray(1), 'utf-8'), 'é日');
    assert.deepEqual(encodeWithBuffer(shared.subarray(0, 3), 'utf-8', 'latin1'), hex('78 E9'));
  });

  it('results never share memory with the input', () => {
    const input = Buffer.from('plain ascii text');
    const same = encodeWithBuffer(input, 'utf-8', 'utf8');
    const converted = encodeWithBuffer(input, 'utf-8', 'latin1');
    const text = decode(input, 'latin1');
    input.fill(0x21);
    assert.equal(same.toString('latin1'), 'plain ascii text');
    assert.equal(converted.toString('latin1'), 'plain ascii text');
    assert.equal(text, 'plain ascii text');
    assert.notEqual(same.buffer, input.buffer);
  });

  it('the byte argument is converted first', () => {
    throwsError(() => decode(new Uint16Array(1), 'no such label'), 'InvalidArg',
      'Expected Uint8Array, got Uint16Array');
    throwsError(() => decode('not bytes', 42), 'InvalidArg', 'Failed to create reference from TypedArray');
    throwsError(() => encodeWithBuffer(ascii, 1, 2), 'StringExpected', notAString('Number 1 '));
    throwsError(() => encode(1, 2), 'StringExpected', notAString('Number 1 '));
  });
});

describe('argument fetching', () => {
  it('missing arguments are undefined', () => {
    const cases = [
      [() => encode(), 'StringExpected', notAString('Undefined')],
      [() => encode('hi'), 'StringExpected', notAString('Undefined')],
      [() => decode(), 'InvalidArg', 'Failed to create reference from TypedArray'],
      [() => decode(ascii), 'StringExpected', notAString('Undefined')],
      [() => encodeWithBuffer(), 'InvalidArg', 'Failed to create reference from TypedArray'],
      [() => encodeWithBuffer(ascii), 'StringExpected', notAString('Undefined')],
      [() => encodeWithBuffer(ascii, 'utf-8'), 'StringExpected', notAString('Undefined')],
    ];
    for (const [call, code, message] of cases) throwsError(call, code, message);
  });

  it('extra arguments are ignored, and so is the receiver', () => {
    assert.deepEqual(encode('hi', 'utf-16', 'latin1', {}), hex('68 69'));
    assert.equal(decode(hex('E9'), 'latin1', 'utf-8'), 'é');
    assert.deepEqual(encodeWithBuffer(hex('E9'), 'latin1', 'utf-8', 'ascii'), hex('C3 A9'));
    assert.deepEqual(encode.call({}, 'é', 'latin1'), hex('E9'));
    assert.equal(Reflect.apply(decode, null, [hex('41'), 'utf-8']), 'A');
    assert.deepEqual(encodeWithBuffer.call(42, hex('41'), 'utf-8', 'latin1'), hex('41'));
  });
});

describe('thrown errors and delivered values', () => {
  it('an operation failure is a plain Error with code InvalidArg and no cause', () => {
    const cases = [
      [() => encode('日', 'latin1'), 'Encoding UTF-8 to latin1 had unmappable characters'],
      [() => decode(hex('FF'), 'utf-8'), 'Decoding from utf-8 to UTF-8 had unmappable characters'],
      [() => encodeWithBuffer(ascii, 'nope', 'utf-8'), 'Unsupported encoding label: nope'],
    ];
    for (const [call, message] of cases) {
      const err = throwsError(call, 'InvalidArg', message);
      assert.equal('cause' in err, false);
      assert.deepEqual(Object.keys(err), ['code']);
    }
  });

  it('Buffers have exactly the output length and outlive collection', () => {
    const kept = [];
    for (let i = 0; i < 200; i++) {
      const out = encode('é'.repeat(32 * 1024 + i), 'utf-8');
      assert.ok(Buffer.isBuffer(out));
      assert.equal(out.length, 2 * (32 * 1024 + i));
      if (i % 50 === 0) kept.push(out);
    }
    for (const out of kept) assert.equal(out.subarray(0, 2).toString('hex'), 'c3a9');
    const empty = encode('', 'iso-2022-jp');
    assert.ok(Buffer.isBuffer(empty));
    assert.equal(empty.length, 0);
  });

  it('strings come back in Latin-1 and in UTF-16 form alike', () => {
    assert.equal(decode(Buffer.from('plain'), 'utf-8'), 'plain');
    assert.equal(decode(hex('E9 FF'), 'latin1'), 'éÿ');
    assert.equal(decode(hex('E6 97 A5 F0 9F 98 80'), 'utf-8'), '日😀');
    assert.equal(decode(hex('00 D8 00 DC'), 'utf-16le'), '\u{10000}');
  });

  const huge = constants.MAX_STRING_LENGTH + 1;
  it('a decoded text longer than the longest string fails instead of crashing',
    { skip: os.totalmem() < 4 * huge && 'not enough memory for a string-length overflow' }, () => {
      const bytes = Buffer.alloc(huge, 0x41);
      throwsError(() => decode(bytes, 'latin1'), 'GenericFailure',
        'Failed to convert native string into JavaScript string');
    });
});
