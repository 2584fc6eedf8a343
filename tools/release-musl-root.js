#!/usr/bin/env node
// A place to run the JavaScript suite on the x64 musl modules from this
// glibc machine: Bun's official musl build (pinned in tools/release-tools)
// under musl's own loader, /lib/ld-musl-x86_64.so.1 from Debian's `musl`
// package, with every library it loads in build/musl-root/lib:
//
//   libstdc++.so.6, libgcc_s.so.1   copies of this machine's, which Bun's
//                                   musl build needs (no registry here has
//                                   them built for musl), with the shim
//                                   below added to what they need and
//                                   build/musl-root/lib as their run path
//   libglibcshim.so                 tools/release-musl-shim.c, built with
//                                   Zig for musl: the few glibc symbols they
//                                   use that musl lacks
//
// and build/musl-root/bin/bun with that run path, so that no environment
// variable is needed: the processes the tests start (process.execPath)
// find the same libraries, and the glibc programs they start (sh, nm) are
// left as they are. The C library of every process Bun runs is musl's,
// and the modules under test are the musl builds.
//
//   node tools/release-musl-root.js     prints the path of that bun
//
// As a module: muslBun() returns it, or throws a MuslRootMissing error that
// says what is missing (the musl loader, patchelf).
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { releaseTools } = require('./release-tools/index.js');

const root = path.join(__dirname, '..');
const LOADER = '/lib/ld-musl-x86_64.so.1';

class MuslRootMissing extends Error {}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr.trim()}`);
  return r.stdout.trim();
}

// The path of a library as this machine's compiler finds it.
function systemLibrary(name) {
  for (const cc of ['g++', 'c++', 'gcc']) {
    const r = spawnSync(cc, [`-print-file-name=${name}`], { encoding: 'utf8' });
    const found = r.status === 0 ? r.stdout.trim() : '';
    if (found && path.isAbsolute(found) && fs.existsSync(found)) return fs.realpathSync(found);
  }
  throw new MuslRootMissing(`${name} of this machine was not found (apt-get install g++)`);
}

function muslBun({ dir = path.join(root, 'build', 'musl-root') } = {}) {
  if (process.platform !== 'linux' || process.arch !== 'x64') throw new MuslRootMissing('the musl root is made on Linux x64');
  if (!fs.existsSync(LOADER)) throw new MuslRootMissing(`${LOADER} is missing (apt-get install musl)`);
  if (spawnSync('patchelf', ['--version']).status !== 0) throw new MuslRootMissing('patchelf is not installed (apt-get install patchelf)');
  const bun = path.join(dir, 'bin', 'bun');
  const lib = path.join(dir, 'lib');
  const { zig, bunMusl } = releaseTools();
  const stamp = path.join(dir, 'made-from');
  const from = JSON.stringify([bunMusl, fs.statSync(bunMusl).size, fs.readFileSync(path.join(__dirname, 'release-musl-shim.c'), 'utf8')]);
  if (fs.existsSync(bun) && fs.existsSync(stamp) && fs.readFileSync(stamp, 'utf8') === from) return bun;

  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(lib, { recursive: true });
  fs.mkdirSync(path.dirname(bun), { recursive: true });
  run(zig, ['cc', '-target', 'x86_64-linux-musl', '-shared', '-fPIC', '-O2', '-o', path.join(lib, 'libglibcshim.so'), path.join(__dirname, 'release-musl-shim.c')]);
  for (const name of ['libstdc++.so.6', 'libgcc_s.so.1']) {
    const to = path.join(lib, name);
    fs.copyFileSync(systemLibrary(name), to);
    fs.chmodSync(to, 0o755);
    // musl's loader is its own libc, libm and libdl; glibc's loader is not
    // there to be needed.
    const needed = run('patchelf', ['--print-needed', to]).split('\n');
    if (needed.includes('ld-linux-x86-64.so.2')) run('patchelf', ['--remove-needed', 'ld-linux-x86-64.so.2', to]);
    run('patchelf', ['--add-needed', 'libglibcshim.so', '--set-rpath', lib, to]);
  }
  fs.copyFileSync(bunMusl, bun);
  fs.chmodSync(bun, 0o755);
  run('patchelf', ['--set-rpath', lib, bun]);
  const version = spawnSync(bun, ['--version'], { encoding: 'utf8' });
  if (version.status !== 0) throw new Error(`${bun} does not start under musl's loader:\n${version.stderr}`);
  fs.writeFileSync(stamp, from);
  return bun;
}

module.exports = { muslBun, MuslRootMissing };

if (require.main === module) {
  try {
    process.stdout.write(`${muslBun()}\n`);
  } catch (err) {
    process.stderr.write(`release-musl-root: ${err.message}\n`);
    process.exit(1);
  }
}
