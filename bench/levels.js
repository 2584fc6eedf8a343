#!/usr/bin/env node
'use strict';
// UTF-8 encode and decode of the 1 MiB multilingual and ASCII texts at every
// vector level, ours beside Node's TextEncoder and TextDecoder held to the
// matching level: each level runs in a child process of its own, with
// WHATWG_TRANSCODE_VECTOR for ours and SIMDUTF_FORCE_IMPLEMENTATION for
// Node's. Within a child the contenders alternate, round by round; the
// figure is the ratio of medians (Node's time over ours: above 1, ours is
// faster).
//
//   node bench/levels.js [--rounds N] [--runs N] [--node PATH] [--levels sse2,sse41]
//   taskset -c 14 node bench/levels.js          (pinned, as the tables are)
//
// A level this machine lacks is listed as such: ours would fall back to a
// narrower level, and the figures would say nothing of it.
const { spawnSync } = require('node:child_process');

// Our level names and Node's for the same instruction set. Node's code has
// no level of AVX-512 without VBMI2, nor a portable one: those rows compare
// against the nearest below.
const LEVELS = [
  { ours: 'portable', node: 'fallback' },
  { ours: 'sse2', node: 'westmere' },
  { ours: 'sse41', node: 'westmere' },
  { ours: 'avx2', node: 'haswell' },
  { ours: 'avx512', node: 'haswell' },
  { ours: 'vbmi2', node: 'icelake' },
];
const CASES = ['multi', 'ascii'];

function child() {
  const { init, getCorpus } = require('./lib/corpus');
  const { encode, decode } = require('..');
  const rounds = Number(process.env.LEVELS_ROUNDS);
  const te = new TextEncoder();
  const td = new TextDecoder();
  const time = (f, calls) => {
    const t0 = process.hrtime.bigint();
    for (let k = 0; k < calls; k++) f();
    return Number(process.hrtime.bigint() - t0) / 1e3 / calls;
  };
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  return init().then(() => {
    const out = {};
    for (const lang of CASES) {
      const c = getCorpus(lang, 'utf-8', '1m');
      const bytes = c.bytes('utf-8');
      const text = c.text;
      if (decode(bytes, 'utf-8') !== text || !encode(text, 'utf-8').equals(bytes)) {
        throw new Error(`${lang}: wrong result`);
      }
      const pairs = {
        encode: [() => encode(text, 'utf-8'), () => te.encode(text)],
        decode: [() => decode(bytes, 'utf-8'), () => td.decode(bytes)],
      };
      for (const [op, [ours, node]] of Object.entries(pairs)) {
        for (let k = 0; k < 20; k++) ours(), node();
        const a = [], b = [];
        for (let r = 0; r < rounds; r++) {
          a.push(time(ours, 10));
          b.push(time(node, 10));
        }
        out[`${lang} ${op}`] = { ours: median(a), node: median(b), mb: bytes.length / 1e6 };
      }
    }
    return out;
  });
}

function main() {
  const args = process.argv.slice(2);
  const opt = (name, dflt) => {
    const k = args.indexOf(name);
    return k >= 0 ? args[k + 1] : dflt;
  };
  const rounds = opt('--rounds', '15');
  const node = opt('--node', process.execPath);
  const runs = Number(opt('--runs', '3'));
  const has = machineLevels();
  // --levels: only these of our levels (comma-separated).
  const only = opt('--levels', null);
  if (only !== null) for (const l of [...has]) if (!only.split(',').includes(l)) has.delete(l);
  const version = spawnSync(node, ['--version']).stdout.toString().trim();
  console.log(`Node ${version}; ${runs} runs of every level in turn, each ${rounds} rounds of 10 calls`);
  // Every level runs once a run, in turn, so that a slow spell of the
  // machine falls on all of them.
  const results = new Map();
  for (let run = 0; run < runs; run++) {
    for (const level of LEVELS) {
      if (!has.has(level.ours)) continue;
      const r = spawnSync(node, ['--expose-gc', __filename, '--child'], {
        env: {
          ...process.env,
          WHATWG_TRANSCODE_VECTOR: level.ours,
          SIMDUTF_FORCE_IMPLEMENTATION: level.node,
          LEVELS_ROUNDS: rounds,
        },
        encoding: 'utf8',
        maxBuffer: 1 << 24,
      });
      if (r.status !== 0) throw new Error(`${level.ours}: ${(r.stderr || '').trim()}`);
      for (const [name, t] of Object.entries(JSON.parse(r.stdout))) {
        const key = `${level.ours}|${level.node}|${name}`;
        if (!results.has(key)) results.set(key, []);
        results.get(key).push(t);
      }
    }
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  console.log('| our level | Node\'s level | case | ours MB/s | Node MB/s | Node / ours (median) | lowest, highest |');
  console.log('| --- | --- | --- | ---: | ---: | ---: | ---: |');
  for (const level of LEVELS) {
    if (only !== null && !only.split(',').includes(level.ours)) continue;
    if (!has.has(level.ours)) {
      console.log(`| ${level.ours} | ${level.node} | not available on this machine | | | | |`);
      continue;
    }
    for (const [key, ts] of results) {
      const [ours, theirs, name] = key.split('|');
      if (ours !== level.ours) continue;
      const ratios = ts.map((t) => t.node / t.ours);
      const mbs = (f) => (ts[0].mb / median(ts.map(f)) * 1e6).toFixed(0);
      console.log(`| ${ours} | ${theirs} | ${name} | ${mbs((t) => t.ours)} | ${mbs((t) => t.node)} | ` +
        `${median(ratios).toFixed(2)} | ${Math.min(...ratios).toFixed(2)}, ${Math.max(...ratios).toFixed(2)} |`);
    }
  }
}

if (process.argv.includes('--child')) {
  child().then((cases) => {
    process.stdout.write(JSON.stringify(cases));
  }, (e) => {
    process.stderr.write(`${e.stack || e}\n`);
    process.exit(1);
  });
} else {
  main();
}

// The levels this machine runs, from the CPU flags Linux lists (the module
// asks the CPU itself; this only keeps the table from naming a level that
// would have fallen back to another).
function machineLevels() {
  const levels = new Set(['portable']);
  let flags = '';
  try {
    flags = require('node:fs').readFileSync('/proc/cpuinfo', 'utf8').match(/^flags\s*:(.*)$/m)[1];
  } catch {
    return new Set(LEVELS.map((l) => l.ours));  // unknown: try them all
  }
  const f = new Set(flags.trim().split(/\s+/));
  if (f.has('sse2')) levels.add('sse2');
  if (['ssse3', 'sse4_1', 'sse4_2', 'popcnt'].every((x) => f.has(x))) levels.add('sse41');
  if (f.has('avx2') && f.has('bmi2')) levels.add('avx2');
  if (levels.has('avx2') && f.has('avx512f') && f.has('avx512bw')) levels.add('avx512');
  if (levels.has('avx512') && f.has('avx512_vbmi2') && f.has('avx512vbmi')) levels.add('vbmi2');
  return levels;
}
