'use strict';
// Hostile arguments from JavaScript: proxies (revoked, or with throwing
// traps), getters and toJSON methods that throw or call the module again,
// byte arguments that only look like a Uint8Array or whose memory changes
// shape, tampered globals, huge strings, odd ways of calling. Every one ends
// in a value or a thrown error, never a crash. (call-frame.test.js has the
// renderings of plain values and the byte arguments of other types.)
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const { constants } = require('node:buffer');
const { MessageChannel } = require('node:worker_threads');
const { transcode, hex, throwsError, notAString } = require('./support.js');

const { encode, decode, encodeWithBuffer } = transcode;
const ascii = Buffer.from('hi');
// ASCII text long enough that encode reads it by a way of its own, before
// the label.
const longAscii = 'a'.repeat(9 << 20);

const stringPositions = [
  ['encode text', (v) => encode(v, 'utf-8')],
  ['encode label', (v) => encode('hi', v)],
  ['encode label after long ASCII text', (v) => encode(longAscii, v)],
  ['decode label', (v) => decode(ascii, v)],
  ['encodeWithBuffer fromLabel', (v) => encodeWithBuffer(ascii, v, 'utf-8')],
  ['encodeWithBuffer toLabel', (v) => encodeWithBuffer(ascii, 'utf-8', v)],
];
const bytePositions = [
  ['decode', (v) => decode(v, 'latin1')],
  ['encodeWithBuffer', (v) => encodeWithBuffer(v, 'latin1', 'utf-8')],
];

// Asserts that call() throws exactly `thrown` (the same object).
function throwsSame(call, thrown, what) {
  assert.throws(call, (err) => err === thrown, what);
}

describe('values that throw while they are rendered for the message', () => {
  it('throwing proxy traps, getters and toJSON: the caller gets that very exception', () => {
    const cases = [
      ['a get trap', (x) => new Proxy({}, { get() { throw x; } })],
      ['an ownKeys trap', (x) => new Proxy({}, { ownKeys() { throw x; } })],
      ['a getOwnPropertyDescriptor trap', (x) => new Proxy({ a: 1 }, { getOwnPropertyDescriptor() { throw x; } })],
      ['a get trap on a function (its name)', (x) => new Proxy(function named() {}, { get() { throw x; } })],
      ['a getter', (x) => ({ a: 1, get b() { throw x; } })],
      ['a getter in an array element', (x) => Object.defineProperty([1, 2], 1, { get() { throw x; }, enumerable: true })],
      ['a getter for toJSON', (x) => ({ get toJSON() { throw x; } })],
      ['a nested toJSON', (x) => ({ inner: { toJSON() { throw x; } } })],
      ['a getter for cause on the thrown object', (x) => ({ toJSON() { throw { get cause() { throw x; } }; } })],
    ];
    for (const [position, call] of stringPositions) {
      for (const [what, make] of cases) {
        const thrown = new SyntaxError(`${what} at ${position}`);
        throwsSame(() => call(make(thrown)), thrown, `${what} at ${position}`);
      }
    }
  });

  it('revoked proxies and runaway nesting end in the TypeError or RangeError JavaScript raised', () => {
    const revoked = (target) => {
      const { proxy, revoke } = Proxy.revocable(target, {});
      revoke();
      return proxy;
    };
    let deep = [];
    for (let i = 0; i < 200000; i++) deep = [deep];
    // Newer engines (Node 26) serialise such nesting without recursion: there
    // JavaScript raises nothing, the value renders, and the failure is the
    // module's own.
    let overflows = false;
    try {
      JSON.stringify(deep);
    } catch (err) {
      overflows = err instanceof RangeError;
    }
    const values = [
      [revoked({}), TypeError, /revoked/],
      [revoked(function f() {}), TypeError, /revoked/],
      [revoked([]), TypeError, /revoked/],
      overflows ? [deep, RangeError, /call stack/] : [deep, Error, /^Failed to convert JavaScript value `Object \[\[\[/],
    ];
    for (const [position, call] of stringPositions) {
      for (const [value, type, message] of values) {
        assert.throws(() => call(value), (err) => err instanceof type && message.test(err.message), position);
      }
    }
  });

  it('a chain of causes made afresh by a getter is followed only so far', () => {
    let made = 0;
    const link = () => ({ get cause() { made++; return link(); }, toString: () => 'link' });
    const err = throwsError(() => encode({ toJSON() { throw link(); } }, 'utf-8'), 'GenericFailure', 'link');
    assert.ok(made > 1 && made < 100, `followed ${made} causes`);
    // The cause thrown is the first object the getter returned, as it is.
    assert.equal(String(err.cause), 'link');
  });

  it('a proxy that renders normally, also one whose traps call the module', () => {
    const plain = new Proxy([1, 2], {});
    const calling = new Proxy({ a: 1 }, {
      get(target, key, receiver) {
        if (key === 'a') return decode(encode('\u00e9', 'latin1'), 'latin1');
        return Reflect.get(target, key, receiver);
      },
    });
    for (const [position, call] of stringPositions) {
      throwsError(() => call(plain), 'StringExpected', notAString('Object [1,2]'));
      throwsError(() => call(calling), 'StringExpected', notAString('Object {"a":"\u00e9"}'), position);
    }
  });
});

describe('code that calls the module while a value is rendered', () => {
  it('a toJSON that calls all three functions, failing calls included', () => {
    const busy = {
      toJSON() {
        const parts = [
          encode('\u65e5', 'shift_jis').toString('hex'),
          decode(hex('e6 97 a5'), 'utf-8'),
          encodeWithBuffer(hex('e9'), 'latin1', 'utf-8').toString('hex'),
        ];
        for (const failing of [() => encode('\u65e5', 'latin1'), () => decode(hex('ff'), 'utf-8'), () => encode({}, 'nope')]) {
          try { failing(); } catch (err) { parts.push(err.code); }
        }
        return parts.join(' ');
      },
    };
    for (const [, call] of stringPositions) {
      throwsError(() => call(busy), 'StringExpected',
        notAString('Object "93fa \u65e5 c3a9 InvalidArg InvalidArg StringExpected"'));
    }
  });

  it('a label that is not a string is rendered once', () => {
    for (const [position, call] of stringPositions) {
      let renderings = 0;
      const counted = { toJSON() { renderings += 1; return 'counted'; } };
      throwsError(() => call(counted), 'StringExpected', notAString('Object "counted"'));
      assert.equal(renderings, 1, position);
    }
  });

  it('a failure inside the nested call reaches the outer caller as that very error', () => {
    let inner;
    const value = {
      toJSON() {
        try { decode(hex('ff'), 'utf-8'); } catch (err) { inner = err; throw err; }
      },
    };
    for (const [position, call] of stringPositions) {
      inner = undefined;
      assert.throws(() => call(value), (err) => err === inner && err.code === 'InvalidArg', position);
    }
  });

  it('renderings nested ten deep, each inside the previous one', () => {
    const nest = (n) => ({
      toJSON() {
        if (n === 0) return 'leaf';
        try { encode(nest(n - 1), 'utf-8'); } catch (err) { return err.message.length; }
        return 'unreachable';
      },
    });
    // Each level's message is 36 + 18 characters around the inner rendering.
    let length = notAString('Object "leaf"').length;
    for (let n = 1; n < 10; n++) length = notAString(`Object ${length}`).length;
    for (const [, call] of stringPositions) {
      throwsError(() => call(nest(10)), 'StringExpected', notAString(`Object ${length}`));
    }
  });

  it('a byte argument detached or shrunk by a toJSON while the label is rendered', () => {
    // The view of the bytes is taken first; the failing label ends the call
    // before the bytes are read.
    const detachLabel = (bytes) => ({ toJSON() { new MessageChannel().port1.postMessage(null, [bytes.buffer]); return 'x'; } });
    const shrinkLabel = (buffer) => ({ toJSON() { buffer.resize(0); return 'x'; } });
    for (const [, call] of [
      ['decode', (b, l) => decode(b, l)],
      ['encodeWithBuffer from', (b, l) => encodeWithBuffer(b, l, 'utf-8')],
      ['encodeWithBuffer to', (b, l) => encodeWithBuffer(b, 'latin1', l)],
    ]) {
      const bytes = new Uint8Array(64 * 1024).fill(0x41);
      throwsError(() => call(bytes, detachLabel(bytes)), 'StringExpected', notAString('Object "x"'));
      assert.equal(bytes.length, 0);
      const resizable = new ArrayBuffer(64 * 1024, { maxByteLength: 128 * 1024 });
      const tracking = new Uint8Array(resizable).fill(0x42);
      throwsError(() => call(tracking, shrinkLabel(resizable)), 'StringExpected', notAString('Object "x"'));
      assert.equal(tracking.length, 0);
    }
  });
});

describe('byte arguments that are not what they seem', () => {
  it('objects that look like a Uint8Array, and Uint8Arrays that lie about themselves', () => {
    const spoofed = new Uint8Array([0x68, 0x69]);
    Object.defineProperty(spoofed, 'length', { get: () => 1e9 });
    Object.defineProperty(spoofed, 'byteOffset', { value: 1e6 });
    Object.defineProperty(spoofed, 'buffer', { value: new ArrayBuffer(1) });
    class Bytes extends Uint8Array {}
    const { proxy: revoked, revoke } = Proxy.revocable(new Uint8Array(2), {});
    revoke();
    const info = 'Get TypedArray info failed';
    const noRef = 'Failed to create reference from TypedArray';
    const rows = [
      [spoofed, { value: 'hi' }],
      [new Bytes([0x68, 0x69]), { value: 'hi' }],
      [Object.setPrototypeOf(new Uint8Array([0x68]), Uint16Array.prototype), { value: 'h' }],
      [new Proxy(new Uint8Array([0x68]), {}), { message: info }],
      [revoked, { message: info }],
      [Object.create(Uint8Array.prototype), { message: info }],
      [Uint8Array.prototype, { message: info }],
      [{ buffer: new ArrayBuffer(2), byteOffset: 0, byteLength: 2, length: 2 }, { message: info }],
      [new Number(1), { message: info }],
      [new Map(), { message: info }],
      [Promise.resolve(), { message: info }],
      [10n, { message: noRef }],
      [Object(10n), { message: info }],
    ];
    for (const [name, call] of bytePositions) {
      for (const [value, expected] of rows) {
        if (expected.message) {
          throwsError(() => call(value), 'InvalidArg', expected.message);
        } else {
          const out = call(value);
          assert.equal(name === 'decode' ? out : out.toString('latin1'), expected.value, name);
        }
      }
    }
  });

  it('views over resizable buffers: their current length, nothing once out of bounds', () => {
    const resizable = new ArrayBuffer(8, { maxByteLength: 16 });
    new Uint8Array(resizable).set(Buffer.from('ABCDEFGH'));
    const tracking = new Uint8Array(resizable);
    const fixed = new Uint8Array(resizable, 4, 4);
    for (const [name, call] of bytePositions) {
      resizable.resize(8);
      new Uint8Array(resizable).set(Buffer.from('ABCDEFGH'));
      const text = (out) => (name === 'decode' ? out : out.toString('latin1'));
      assert.equal(text(call(tracking)), 'ABCDEFGH');
      assert.equal(text(call(fixed)), 'EFGH');
      resizable.resize(2);
      assert.equal(text(call(tracking)), 'AB');
      assert.equal(text(call(fixed)), '');
      resizable.resize(16);
      assert.equal(text(call(tracking)), 'AB\0\0\0\0\0\0\0\0\0\0\0\0\0\0');
    }
  });
});

describe('tampered globals used for rendering', () => {
  const original = globalThis.JSON;
  const stringify = JSON.stringify;
  const restore = () => {
    globalThis.JSON = original;
    JSON.stringify = stringify;
  };

  it('JSON.stringify replaced, JSON removed: an error, never a crash', () => {
    const rows = [
      ['JSON.stringify is no function', () => { JSON.stringify = 42; },
        (err) => err.code === 'InvalidArg' && err.message === 'Call Function failed'],
      ['JSON.stringify returns an object', () => { JSON.stringify = () => ({}); },
        (err) => err.code === 'StringExpected' && err.message === notAString('Object')],
      ['JSON.stringify returns a function', () => { JSON.stringify = () => function f() {}; },
        (err) => err.code === 'StringExpected' && err.message === notAString('function f(..) ')],
      ['JSON.stringify calls the module', () => { JSON.stringify = () => decode(encode('\u00e9', 'utf-8'), 'utf-8'); },
        (err) => err.code === 'StringExpected' && err.message === notAString('Object \u00e9')],
      ['JSON is removed', () => { delete globalThis.JSON; }, (err) => err instanceof TypeError],
      ['JSON is null', () => { globalThis.JSON = null; }, (err) => err instanceof TypeError],
    ];
    try {
      for (const [what, tamper, check] of rows) {
        tamper();
        for (const [position, call] of stringPositions) {
          let caught;
          try { call({ a: 1 }); } catch (err) { caught = err; }
          restore();
          assert.ok(caught && check(caught), `${what} at ${position}: ${caught && caught.stack}`);
          tamper();
        }
        restore();
      }
    } finally {
      restore();
    }
  });
});

describe('ways of calling', () => {
  it('as a constructor, with a hundred thousand arguments, at the edge of the stack', () => {
    assert.deepEqual(new encode('\u00e9', 'latin1'), hex('e9')); // eslint-disable-line new-cap
    assert.ok(Buffer.isBuffer(new encodeWithBuffer(ascii, 'utf-8', 'latin1'))); // eslint-disable-line new-cap
    assert.equal(typeof new decode(ascii, 'utf-8'), 'object'); // a string result gives way to `this`
    const extra = new Array(100000).fill({ toJSON() { throw new Error('never looked at'); } });
    assert.deepEqual(encode('hi', 'utf-8', ...extra), ascii);
    assert.equal(decode(ascii, 'utf-8', ...extra), 'hi');

    // Calls made while the stack is nearly used up, at every depth on the way
    // back: each returns, or throws the RangeError of the exhausted stack.
    const outcomes = new Set();
    const deepest = (depth) => {
      try { deepest(depth + 1); } catch {}
      for (const call of [() => decode(ascii, 'utf-8'), () => encode({ toJSON() { return 1; } }, 'utf-8'),
        () => encodeWithBuffer(ascii, 'utf-8', { a: [1] })]) {
        try {
          call();
          outcomes.add('returned');
        } catch (err) {
          assert.ok(err instanceof RangeError || err.code === 'StringExpected', err.stack);
          outcomes.add(err instanceof RangeError ? 'RangeError' : err.code);
        }
      }
      if (depth > 2000) throw new RangeError('unwind faster');
    };
    deepest(0);
    assert.ok(outcomes.has('returned') && outcomes.has('StringExpected'), [...outcomes].join());
  });
});

describe('huge strings', () => {
  it('a label of a hundred million characters is quoted whole in the message', () => {
    const label = 'x'.repeat(1e8);
    for (const call of [() => encode('a', label), () => decode(ascii, label), () => encodeWithBuffer(ascii, 'utf-8', label)]) {
      assert.throws(call, (err) => err.code === 'InvalidArg' && err.message.length === 'Unsupported encoding label: '.length + 1e8);
    }
  });

  const needed = 4 * 2 ** 30;
  it('a label as long as the longest string: no crash and no result', {
    skip: os.freemem() < needed && 'needs 4 GiB free memory',
  }, () => {
    // The message would be longer than the longest string, so the runtime
    // cannot make it, and then no Error can be made: the call ends without
    // one and returns undefined.
    const label = 'x'.repeat(constants.MAX_STRING_LENGTH);
    let out;
    try { out = encode('a', label); } catch (err) { out = err; }
    assert.ok(!Buffer.isBuffer(out));
  });
});
