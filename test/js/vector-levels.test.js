'use strict';
// UTF-8 at every vector level the module can be held to with
// WHATWG_TRANSCODE_VECTOR, each in a process of its own (the level is
// chosen once per process): encode, decode and the conversion through
// UTF-8 must agree with Node's TextEncoder and TextDecoder on text whose
// pairs, lone surrogates and malformed sequences fall at every block
// boundary and in every tail length. A level the machine lacks runs the
// widest one below it, which must hold as well.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');

const LEVELS = ['portable', 'sse2', 'neon', 'sse41', 'avx2', 'avx512', 'vbmi2', 'no-such-level'];

// Strings of every length up to a few 64-unit blocks with one token at the
// start, at the end and on each side of every 16-unit boundary, between
// fillers of each UTF-8 length; then one long random mix.
function* texts() {
  const tokens = ['\u{1F600}', '\uD83D', '\uDE00', '\uDE00\uD83D', '\u00E9', '\u65E5'];
  const fillers = ['a', '\u00E9', '\u65E5', '\u{10348}'];
  for (const token of tokens) {
    for (const filler of fillers) {
      for (let n = token.length; n <= 140; n++) {
        const places = new Set([0, n - token.length]);
        for (let b = 16; b < n; b += 16) for (const d of [-2, -1, 0, 1]) places.add(b + d);
        for (const at of places) {
          if (at < 0 || at + token.length > n) continue;
          let s = filler.repeat(Math.floor(at / filler.length)).padEnd(at, 'b') + token;
          s += filler.repeat(Math.floor((n - s.length) / filler.length));
          yield s.padEnd(n, 'c');
        }
      }
    }
  }
  let seed = 7;
  const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8;
  const pool = ['a', 'b', ' ', '\u00E9', '\u0416', '\u65E5', '\uAC00', '\u{1F600}', '\u{10FFFF}', '\uD800', '\uDFFF'];
  let long = '';
  while (long.length < 200000) long += pool[next() % (next() % 50 === 0 ? pool.length : pool.length - 2)].repeat(1 + (next() % 4 === 0 ? next() % 40 : 0));
  yield long;
}

// The check a child runs: prints the first disagreement, or "ok".
function check() {
  const { encode, decode, encodeWithBuffer, TextDecoder: OurDecoder } = require('../..');
  const te = new TextEncoder();
  const lenient = new TextDecoder();
  const fatal = new TextDecoder('utf-8', { fatal: true });
  const ours = new OurDecoder('utf-8');
  const show = (s) => `${s.length} units: ${[...s.slice(0, 80)].map((c) => c.codePointAt(0).toString(16)).join(' ')}${s.length > 80 ? ' …' : ''}`;
  for (const s of texts()) {
    const bytes = Buffer.from(te.encode(s));
    if (!encode(s, 'utf-8').equals(bytes)) return `encode of ${show(s)}`;
    const text = lenient.decode(bytes);
    if (decode(bytes, 'utf-8') !== text) return `decode of ${show(s)}`;
    if (ours.decode(bytes) !== text) return `TextDecoder.decode of ${show(s)}`;
    // The same bytes with one malformed byte in place of a character near
    // each end: decode refuses them, the conversion writes U+FFFD.
    for (const at of [bytes.length >> 1, bytes.length - 1]) {
      if (at < 0) continue;
      const bad = Buffer.from(bytes);
      bad[at] = 0xFF;
      let threw = false;
      try {
        decode(bad, 'utf-8');
      } catch {
        threw = true;
      }
      let fatalThrew = false;
      try {
        fatal.decode(bad);
      } catch {
        fatalThrew = true;
      }
      if (threw !== fatalThrew) return `decode of malformed ${show(bad.toString('latin1'))}`;
      const replaced = Buffer.from(te.encode(lenient.decode(bad)));
      if (!encodeWithBuffer(bad, 'utf-8', 'utf-16le').equals(replaced)) return `conversion of ${show(bad.toString('latin1'))}`;
    }
  }
  return 'ok';
}

if (process.env.VECTOR_LEVEL_CHILD) {
  process.stdout.write(check());
} else {
  // The children run side by side.
  describe('every vector level', { concurrency: true }, () => {
    for (const level of LEVELS) {
      it(`WHATWG_TRANSCODE_VECTOR=${level}: UTF-8 as Node's own encoder and decoder give it`, async () => {
        const stdout = await new Promise((resolve, reject) => {
          execFile(process.execPath, [__filename], {
            env: { ...process.env, WHATWG_TRANSCODE_VECTOR: level, VECTOR_LEVEL_CHILD: '1' },
          }, (err, out, stderr) => (err ? reject(new Error(`${err.message}\n${stderr}`)) : resolve(out)));
        });
        assert.equal(stdout, 'ok');
      });
    }
  });
}
