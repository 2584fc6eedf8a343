'use strict';
// Checking a contender's result and timing it.

const gc = typeof global.gc === 'function' ? global.gc : () => {};

function asBytes(v) {
  if (Buffer.isBuffer(v)) return v;
  if (v instanceof Uint8Array) return Buffer.from(v.buffer, v.byteOffset, v.byteLength);
  if (v instanceof ArrayBuffer) return Buffer.from(v);
  return null;
}

function hex(b, from, n) {
  return [...b.subarray(from, from + n)].map((x) => x.toString(16).padStart(2, '0')).join(' ');
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  // Compare in blocks first so that 64 MiB results are checked quickly.
  const block = 4096;
  let i = 0;
  if (typeof a === 'string') {
    while (i + block <= n && a.slice(i, i + block) === b.slice(i, i + block)) i += block;
    while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  } else {
    while (i + block <= n && a.subarray(i, i + block).equals(b.subarray(i, i + block))) i += block;
    while (i < n && a[i] === b[i]) i++;
  }
  return i;
}

const u16 = (s, i) => s.charCodeAt(i).toString(16).toUpperCase().padStart(4, '0');

// null when `got` is the expected result, otherwise a short description.
function compare(got, expected, { requireBuffer = false } = {}) {
  if (typeof expected === 'string') {
    if (typeof got !== 'string') return `returned ${describeType(got)}, not a string`;
    if (got === expected) return null;
    const i = firstDifference(got, expected);
    if (i >= got.length || i >= expected.length) {
      return `length ${got.length} instead of ${expected.length} (same up to ${i})`;
    }
    return `differs at index ${i}: U+${u16(got, i)} instead of U+${u16(expected, i)}`;
  }
  const b = asBytes(got);
  if (!b) return `returned ${describeType(got)}, not bytes`;
  if (requireBuffer && !Buffer.isBuffer(got)) return `returned ${describeType(got)}, not a Buffer`;
  if (b.equals(expected)) return null;
  const i = firstDifference(b, expected);
  if (i >= b.length || i >= expected.length) {
    return `${b.length} bytes instead of ${expected.length} (same up to ${i})`;
  }
  return `differs at byte ${i}: ${hex(b, i, 4)} instead of ${hex(expected, i, 4)}`;
}

function describeType(v) {
  if (v === null) return 'null';
  if (typeof v !== 'object') return typeof v;
  return (v.constructor && v.constructor.name) || 'object';
}

function errorText(e) {
  const msg = String((e && e.message) || e).split('\n')[0];
  return e && e.code ? `${msg} [${e.code}]` : msg;
}

// Calls the contender once and classifies it: { status: 'ok' | 'wrong' |
// 'error', detail }.
function checkContender(c, input, expected) {
  let got;
  try {
    got = c.fn(input);
  } catch (e) {
    return { status: 'error', detail: errorText(e) };
  }
  if (!c.check) return { status: 'ok', detail: 'not compared' };
  const diff = compare(got, expected, { requireBuffer: c.role === 'ours' && typeof expected !== 'string' });
  return diff ? { status: 'wrong', detail: diff } : { status: 'ok', detail: '' };
}

// A loop of its own for each contender, compiled separately, so that every
// call site stays monomorphic.
function makeLoop() {
  // eslint-disable-next-line no-new-func
  return new Function('fn', 'input', 'n', 'let r; for (let i = 0; i < n; i++) r = fn(input); return r;');
}

let sink = 0;
function consume(r) {
  if (r && r.length !== undefined) sink = (sink + r.length) | 0;
}

function timeLoop(loop, fn, input, n) {
  const t0 = process.hrtime.bigint();
  const r = loop(fn, input, n);
  const t1 = process.hrtime.bigint();
  consume(r);
  return Number(t1 - t0);
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// Times the runnable contenders of one case, interleaved round by round.
// Returns, per contender, the median time of one call in ns and the samples.
//   sampleNs: aim of one sample's duration; warmupNs: warm-up per contender.
function timeContenders(contenders, input, { rounds, sampleNs, warmupNs }) {
  const runs = contenders.map((c) => ({ c, loop: makeLoop(), n: 1, samples: [] }));
  // Warm-up, which also finds how many calls make one sample.
  for (const r of runs) {
    let spent = 0;
    let n = 1;
    for (;;) {
      const t = timeLoop(r.loop, r.c.fn, input, n);
      spent += t;
      if (t >= sampleNs || n >= 1 << 24) {
        if (spent >= warmupNs) break;
      } else {
        n = Math.min(1 << 24, Math.ceil(n * Math.min(64, Math.max(2, (sampleNs * 1.1) / Math.max(t, 1)))));
      }
      if (spent >= warmupNs * 4) break;
    }
    r.n = n;
  }
  for (let round = 0; round < rounds; round++) {
    // A full collection between rounds; none between the samples of a round,
    // because right after a forced collection V8 collects again sooner, and
    // that would be charged to whichever contender runs next. Rotating the
    // order each round keeps any contender from always going first.
    gc();
    for (let k = 0; k < runs.length; k++) {
      const r = runs[(k + round) % runs.length];
      r.samples.push(timeLoop(r.loop, r.c.fn, input, r.n) / r.n);
    }
  }
  return runs.map((r) => ({
    name: r.c.name,
    callsPerSample: r.n,
    medianNs: median(r.samples),
    minNs: Math.min(...r.samples),
    maxNs: Math.max(...r.samples),
    samples: r.samples.length,
  }));
}

module.exports = { gc, compare, checkContender, timeContenders, median, errorText, asBytes };
