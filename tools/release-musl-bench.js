#!/usr/bin/env node
// The musl build against the glibc build: 1 MiB of Shift_JIS decoded by each
// x64 module under the same Bun version, Bun 1.5.0 for glibc
// (test/runtimes) with the glibc module and Bun 1.5.0 for musl under musl's
// loader (tools/release-musl-root.js) with the musl module, in turn, each in
// an empty heap and in a heap that holds about 400 MB of live objects.
//
//   node tools/release-musl-bench.js [--runs N] [--glibc FILE.node] [--musl FILE.node]
//
// Run it pinned to one core (taskset -c N). The modules are by default
// build/target/linux-x64 (node tools/build-target.js linux-x64) and
// build/platforms/linux-x64-musl (npm run test:platforms -- --only
// linux-musl). Prints the median time of a call in each process and the
// median of the musl/glibc ratios, run by run.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { runtimes } = require('../test/runtimes/runtimes.js');
const { muslBun } = require('./release-musl-root.js');

const root = path.join(__dirname, '..');

// Run in each Bun: argv[1] the module, argv[2] the calls, argv[3] 'full' for
// a full heap. Prints the median microseconds of a call.
const PROBE = `
const m = require(process.argv[1]);
const keep = [];
if (process.argv[3] === 'full') for (let i = 0; i < 4e6; i++) keep.push({ i, s: 'x' + i });
const unit = '日本語のテキスト、カタカナとひらがな。ASCII text 123, 漢字の混じった文章です。\\n';
let text = '';
while (text.length < (1 << 20)) text += unit;
const all = m.encode(text, 'shift_jis');
const cut = all.lastIndexOf(10, (1 << 20) - 1) + 1;
const bytes = Buffer.concat([all.subarray(0, cut), Buffer.alloc((1 << 20) - cut, 0x61)]);
const times = [];
for (let i = 0; i < 20; i++) m.decode(bytes, 'shift_jis');
for (let i = 0; i < Number(process.argv[2]); i++) {
  const t0 = process.hrtime.bigint();
  m.decode(bytes, 'shift_jis');
  times.push(Number(process.hrtime.bigint() - t0) / 1000);
}
times.sort((a, b) => a - b);
console.log(times[times.length >> 1]);
if (keep.length === 1) console.log(keep[0]);
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

function main() {
  const args = process.argv.slice(2);
  const options = {
    runs: 7,
    glibc: path.join(root, 'build', 'target', 'linux-x64', 'Release', 'whatwg_transcode.node'),
    musl: path.join(root, 'build', 'platforms', 'linux-x64-musl', 'Release', 'whatwg_transcode.node'),
  };
  for (let i = 0; i < args.length; i += 2) {
    const key = args[i].replace(/^--/, '');
    if (!(key in options) || i + 1 >= args.length) throw new Error('usage: node tools/release-musl-bench.js [--runs N] [--glibc FILE.node] [--musl FILE.node]');
    options[key] = key === 'runs' ? Number(args[i + 1]) : path.resolve(args[i + 1]);
  }
  for (const f of [options.glibc, options.musl]) if (!fs.existsSync(f)) throw new Error(`${f} is missing`);
  const glibcBun = runtimes().bun;
  const musl = muslBun({ arch: 'x64' });
  const once = (bun, env, module, heap) => {
    const r = spawnSync(bun, ['-e', PROBE, module, '300', heap], { encoding: 'utf8', env: { ...process.env, ...env } });
    if (r.status !== 0) throw new Error(`${bun}: ${r.stderr}`);
    return Number(r.stdout.trim());
  };
  for (const heap of ['empty', 'full']) {
    const g = [];
    const m = [];
    const ratios = [];
    for (let i = 0; i < options.runs; i++) {
      g.push(once(glibcBun, {}, options.glibc, heap));
      m.push(once(musl.command, musl.env, options.musl, heap));
      ratios.push(m[i] / g[i]);
    }
    process.stdout.write(
      `1 MiB shift_jis decode, ${heap} heap, ${options.runs} runs: glibc median ${median(g).toFixed(1)} us, ` +
        `musl median ${median(m).toFixed(1)} us, musl/glibc ${median(ratios).toFixed(3)} ` +
        `(${Math.min(...ratios).toFixed(3)} to ${Math.max(...ratios).toFixed(3)})\n`,
    );
  }
}

main();
