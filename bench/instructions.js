#!/usr/bin/env node
// Guest instructions per call of the converter on linux-arm64, with the
// vector (NEON) paths and with the portable ones, counted under QEMU's user
// mode emulator by a plugin (bench/instructions/insn_count.c). Timing under
// an emulator says little about a real arm64 machine; instruction counts
// are exact and repeatable, so this is how a NEON path is judged to pay.
//
//   node bench/instructions.js [--case TEXT] [--out DIR]
//
// Needs Debian's qemu-user (qemu-aarch64 with plugin support; the static
// build has none), g++-aarch64-linux-gnu and gcc. The converter is built
// twice with tools/build-target.js (WHATWG_SIMD on and off) into DIR
// (default: a directory under the system's temporary directory), linked
// statically into bench/instructions/harness.cc, and run on the 1 MiB
// corpora of bench/lib/corpus.js. Both builds must give the same output
// for every case; the script fails where they do not.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { buildTarget } = require('../tools/build-target.js');
const corpus = require('./lib/corpus.js');

const root = path.join(__dirname, '..');
const here = path.join(__dirname, 'instructions');

// [operation, label, language, the corpus file: text or bytes in a label]
const CASES = [
  ['decode', 'utf-8', 'ascii', 'utf-8'],
  ['encode', 'utf-8', 'ascii', 'text'],
  ['decode', 'windows-1252', 'ascii', 'windows-1252'],
  ['decode', 'shift_jis', 'ascii', 'shift_jis'],
  ['decode', 'windows-1252', 'latin', 'windows-1252'],
  ['encode', 'windows-1252', 'latin', 'text'],
  ['convert', 'windows-1252', 'latin', 'windows-1252'],
  ['decode', 'utf-8', 'latin', 'utf-8'],
  ['decode', 'shift_jis', 'japanese', 'shift_jis'],
  ['encode', 'shift_jis', 'japanese', 'text'],
  ['convert', 'shift_jis', 'japanese', 'shift_jis'],
  ['decode', 'utf-8', 'japanese', 'utf-8'],
  ['decode', 'euc-kr', 'korean', 'euc-kr'],
  ['encode', 'euc-kr', 'korean', 'text'],
  ['convert', 'euc-kr', 'korean', 'euc-kr'],
  ['decode', 'utf-8', 'korean', 'utf-8'],
  ['decode', 'utf-8', 'multi', 'utf-8'],
  ['encode', 'utf-8', 'multi', 'text'],
  ['decode', 'utf-16le', 'multi', 'utf-16le'],
];
// The corpus each language is sized by (bench/lib/corpus.js).
const SIZED_BY = { ascii: 'utf-8', latin: 'windows-1252', japanese: 'shift_jis', korean: 'euc-kr', multi: 'utf-8' };

function fail(message) {
  process.stderr.write(`instructions: ${message}\n`);
  process.exit(1);
}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (r.error) fail(`${cmd}: ${r.error.message}`);
  if (r.status !== 0) fail(`${cmd} ${args.join(' ')} failed (exit status ${r.status}):\n${r.stderr}`);
  return r;
}

function parseArgs(argv) {
  const options = { filter: null, out: path.join(os.tmpdir(), 'whatwg-transcode-instructions') };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--case' && i + 1 < argv.length) options.filter = argv[++i];
    else if (argv[i] === '--out' && i + 1 < argv.length) options.out = path.resolve(argv[++i]);
    else fail(`unknown argument ${argv[i]} (usage: node bench/instructions.js [--case TEXT] [--out DIR])`);
  }
  return options;
}

// Instructions of `repeats` calls, and the output's hash.
function count(qemu, plugin, harness, args, repeats) {
  const r = run(qemu, ['-plugin', plugin, harness, ...args, String(repeats)]);
  const m = /insns: (\d+)/.exec(r.stderr);
  if (!m) fail(`no count from the plugin: ${r.stderr}`);
  return { instructions: Number(m[1]), hash: r.stdout.trim() };
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  for (const [program, apt] of [['qemu-aarch64', 'qemu-user'], ['gcc', 'gcc'], ['aarch64-linux-gnu-g++', 'g++-aarch64-linux-gnu']]) {
    if (spawnSync(program, ['--version']).error) fail(`${program} is not installed (apt-get install ${apt})`);
  }
  fs.mkdirSync(options.out, { recursive: true });
  const plugin = path.join(options.out, 'insn_count.so');
  run('gcc', ['-shared', '-fPIC', '-fvisibility=hidden', '-O2', '-o', plugin, path.join(here, 'insn_count.c')]);

  const harnesses = {};
  for (const simd of [true, false]) {
    const name = simd ? 'neon' : 'portable';
    const out = path.join(options.out, `linux-arm64-${name}`);
    buildTarget('linux-arm64', { out, simd, targets: ['transcode'], log: () => {} });
    harnesses[name] = path.join(options.out, `harness-${name}`);
    run('aarch64-linux-gnu-g++', [
      '-std=c++20', '-O2', '-static', `-I${root}`, '-o', harnesses[name], path.join(here, 'harness.cc'),
      path.join(out, 'libtranscode.a'), path.join(out, 'libwhatwg_encoding.a'),
    ]);
  }

  await corpus.init();
  const rows = [];
  for (const [op, label, lang, form] of CASES) {
    const title = `${op} ${label}, ${lang}`;
    if (options.filter && !title.includes(options.filter)) continue;
    const c = corpus.getCorpus(lang, SIZED_BY[lang], '1m');
    const file = path.join(options.out, `${lang}.${form}`);
    if (!fs.existsSync(file)) fs.writeFileSync(file, form === 'text' ? Buffer.from(c.text, 'utf16le') : c.bytes(form));
    const perCall = {};
    const hashes = new Set();
    for (const [name, harness] of Object.entries(harnesses)) {
      const once = count('qemu-aarch64', plugin, harness, [op, label, file], 1);
      const thrice = count('qemu-aarch64', plugin, harness, [op, label, file], 3);
      perCall[name] = (thrice.instructions - once.instructions) / 2;
      hashes.add(once.hash);
    }
    if (hashes.size !== 1) fail(`${title}: the NEON and the portable builds give different output`);
    rows.push({ title, bytes: fs.statSync(file).size, ...perCall });
  }
  process.stdout.write('| case | input bytes | portable | NEON | ratio |\n|---|---:|---:|---:|---:|\n');
  for (const r of rows) {
    process.stdout.write(
      `| ${r.title} | ${r.bytes} | ${r.portable} | ${r.neon} | ${(r.portable / r.neon).toFixed(2)}× |\n`,
    );
  }
}

main().catch((err) => fail(err.stack || String(err)));
