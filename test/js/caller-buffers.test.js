'use strict';
// What the package keeps of a caller's buffers: nothing past the call that
// handed them over. A stream that holds the first bytes back (they may be
// the start of a byte order mark) must hold its own copy, since a pooled
// reader fills the same buffer again once the write callback has run, and a
// transfer detaches it. Destinations are checked as Web IDL checks them: a
// real Uint8Array, not an object that only inherits from its prototype.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const path = require('node:path');
const { transcode, root, hex } = require('./support.js');

const { createDecodeStream, createTranscodeStream, LegacyTextEncoder, TextEncoder } = transcode;
const { createTranscoder } = require(path.join(root, 'lib', 'node-streams.js'));

// Writes `first`, then, once its callback has run, spoils it with `spoil`
// and ends the stream with `rest`; resolves with what came out.
async function writeThenSpoil(stream, first, spoil, rest) {
  const out = [];
  stream.on('data', (d) => out.push(d));
  const ended = once(stream, 'end');
  const failed = once(stream, 'error').then(([e]) => { throw e; });
  stream.write(first, () => {
    spoil(first);
    stream.end(rest);
  });
  await Promise.race([ended, failed]);
  return out;
}

// A chunk in memory of its own (not Buffer's pool), so that it can be
// transferred.
const own = (text) => new Uint8Array(hex(text));
const overwrite = (buf) => buf.fill(0x41);
const transfer = (buf) => structuredClone(buf.buffer, { transfer: [buf.buffer] });

// A first chunk that may start a mark, then the rest of the input: what the
// stream decodes it into, whatever happens to the first chunk afterwards.
const heldStarts = [
  { label: 'utf-16le', first: 'FF', rest: 'FE 41 00', text: 'A', errorMode: 'replacement' },
  { label: 'utf-16le', first: 'FE', rest: 'FF 00 41', text: 'A' },
  { label: 'utf-8', first: 'EF', rest: 'BB BF 41 42', text: 'AB' },
  { label: 'utf-8', first: 'EF BB', rest: 'BF 41 42', text: 'AB' },
  { label: 'windows-1252', first: 'EF', rest: '41', text: '\u00efA' },
];

describe('bytes held over from one chunk to the next', () => {
  for (const spoil of [overwrite, transfer]) {
    for (const c of heldStarts) {
      const name = `${c.label}: ${c.first} | ${c.rest}, the first chunk ${spoil === overwrite ? 'overwritten' : 'transferred'}`;
      it(`createDecodeStream, ${name}`, async () => {
        const s = createDecodeStream(c.label, c.errorMode ? { errorMode: c.errorMode } : undefined);
        const out = await writeThenSpoil(s, own(c.first), spoil, hex(c.rest));
        assert.equal(out.join(''), c.text);
      });
      it(`createTranscodeStream into UTF-16LE, ${name}`, async () => {
        const s = createTranscodeStream(c.label, 'utf-16le', { decodeErrorMode: 'replacement' });
        const out = await writeThenSpoil(s, own(c.first), spoil, hex(c.rest));
        assert.equal(Buffer.concat(out).toString('utf16le'), c.text);
      });
    }
  }

  it('createTranscoder: a held start that the caller overwrites', () => {
    for (const c of heldStarts) {
      const t = createTranscoder(c.label, 'utf-8', { decodeErrorMode: 'replacement' });
      const first = hex(c.first);
      const head = t.transcode(first, false);
      first.fill(0x41);
      const tail = t.transcode(hex(c.rest), true);
      assert.equal(Buffer.concat([head, tail]).toString('utf8'), c.text, `${c.label}: ${c.first} | ${c.rest}`);
    }
  });

  it('a sequence split over chunks survives the reuse of both chunks', async () => {
    // The decoder's own carry (the first bytes of a character) and the mark
    // sniffer in front of it, in the same run of pooled writes.
    const input = hex('EF BB BF E6 97 A5 E6 9C AC 41');
    const pool = Buffer.alloc(2);
    const s = createDecodeStream('utf-8');
    const out = [];
    s.on('data', (d) => out.push(d));
    const failed = once(s, 'error').then(([e]) => { throw e; });
    for (let at = 0; at < input.length; at += 2) {
      input.copy(pool, 0, at, at + 2);
      const n = Math.min(2, input.length - at);
      await new Promise((resolve) => s.write(pool.subarray(0, n), resolve));
      pool.fill(0xff);
    }
    s.end();
    await Promise.race([once(s, 'end'), failed]);
    assert.equal(out.join(''), '\u65e5\u672cA');
  });
});

// Objects that pass `instanceof Uint8Array` or look like one, but are not
// one, and views of other types.
const notUint8Arrays = [
  ['Object.create(Uint8Array.prototype)', () => Object.create(Uint8Array.prototype)],
  ['a Proxy of a Uint8Array', () => new Proxy(new Uint8Array(8), {})],
  ['a Uint16Array', () => new Uint16Array(8)],
  ['a DataView', () => new DataView(new ArrayBuffer(8))],
  ['an ArrayBuffer', () => new ArrayBuffer(8)],
  ['an array', () => [0, 0, 0, 0]],
  ['null', () => null],
];

function isArgTypeError(e) {
  assert.equal(Object.getPrototypeOf(e), TypeError.prototype, `not a TypeError: ${e}`);
  assert.equal(e.code, 'ERR_INVALID_ARG_TYPE');
  return true;
}

describe('destinations are real Uint8Arrays', () => {
  const destinations = [
    ['LegacyTextEncoder.encodeInto', (d) => new LegacyTextEncoder('shift_jis').encodeInto('a', d)],
    ['TextEncoder.encodeInto', (d) => new TextEncoder().encodeInto('a', d)],
    ['createTranscoder().transcode into a block', (d) => createTranscoder('utf-8', 'utf-16le').transcode(hex('41'), true, d)],
  ];
  for (const [what, call] of destinations) {
    it(`${what} throws a TypeError for anything else`, () => {
      for (const [name, make] of notUint8Arrays) {
        assert.throws(() => call(make()), isArgTypeError, name);
      }
    });
  }

  it('a Uint8Array of another realm, a Buffer and a subclass are accepted', () => {
    const vm = require('node:vm');
    const foreign = vm.runInNewContext('new Uint8Array(4)');
    class Sub extends Uint8Array {}
    for (const d of [foreign, Buffer.alloc(4), new Sub(4)]) {
      assert.deepEqual(new LegacyTextEncoder('shift_jis').encodeInto('ab', d), { read: 2, written: 2 });
      assert.deepEqual([...d.subarray(0, 2)], [0x61, 0x62]);
      assert.deepEqual(new TextEncoder().encodeInto('ab', d), { read: 2, written: 2 });
    }
    const out = createTranscoder('utf-8', 'utf-16le').transcode(hex('41'), true, foreign);
    assert.deepEqual([...out], [0x41, 0x00]);
  });
});
