#!/usr/bin/env node
// A place to run the JavaScript suite on the musl modules from this glibc
// machine: Bun's official musl build (pinned in tools/release-tools) under
// musl's own loader, with every library it loads in
// build/musl-root/<arch>/lib:
//
//   x64     the loader is /lib/ld-musl-x86_64.so.1, from Debian's `musl`
//   arm64   run under qemu-user, whose QEMU_LD_PREFIX (the returned env)
//           is build/musl-root/arm64/sysroot, where Debian's `musl:arm64`
//           is unpacked (apt-get download; dpkg needs the arm64
//           architecture added, once)
//
//   libstdc++.so.6, libgcc_s.so.1   copies of this machine's (for arm64,
//                                   those of g++-aarch64-linux-gnu), which
//                                   Bun's musl build needs (no registry
//                                   here has them built for musl), with the
//                                   shim below added to what they need and
//                                   the lib folder as their run path
//   libglibcshim.so                 tools/release-musl-shim.c, built with
//                                   Zig for musl: the few glibc symbols they
//                                   use that musl lacks
//
// and build/musl-root/<arch>/bin/bun with that run path, so that no library
// path variable is needed: the processes the tests start (process.execPath)
// find the same libraries, and the glibc programs they start (sh, nm) are
// left as they are (on arm64 the qemu prefix holds only musl's files, and
// binfmt_misc starts the arm64 children under qemu). The C library of every process Bun runs is musl's,
// and the modules under test are the musl builds.
//
//   node tools/release-musl-root.js [x64|arm64]   prints the path of that bun
//
// As a module: muslBun({ arch }) returns { command, env }, or throws a
// MuslRootMissing error that says what is missing (the musl loader,
// patchelf, qemu).
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { releaseTools } = require('./release-tools/index.js');

const root = path.join(__dirname, '..');

const ARCH = {
  x64: { zig: 'x86_64-linux-musl', loader: 'ld-musl-x86_64.so.1', glibcLoader: 'ld-linux-x86-64.so.2' },
  arm64: { zig: 'aarch64-linux-musl', loader: 'ld-musl-aarch64.so.1', glibcLoader: 'ld-linux-aarch64.so.1', libs: '/usr/aarch64-linux-gnu/lib' },
};

class MuslRootMissing extends Error {}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr.trim()}`);
  return r.stdout.trim();
}

// The path of a library as this machine's compiler finds it.
function systemLibrary(name, a) {
  if (a.libs) {
    const file = path.join(a.libs, name);
    if (!fs.existsSync(file)) throw new MuslRootMissing(`${file} is missing (apt-get install g++-aarch64-linux-gnu)`);
    return fs.realpathSync(file);
  }
  for (const cc of ['g++', 'c++', 'gcc']) {
    const r = spawnSync(cc, [`-print-file-name=${name}`], { encoding: 'utf8' });
    const found = r.status === 0 ? r.stdout.trim() : '';
    if (found && path.isAbsolute(found) && fs.existsSync(found)) return fs.realpathSync(found);
  }
  throw new MuslRootMissing(`${name} of this machine was not found (apt-get install g++)`);
}

function onPath(program) {
  return (process.env.PATH || '').split(path.delimiter).some((d) => d && fs.existsSync(path.join(d, program)));
}

// Debian's musl for arm64, unpacked into `sysroot`.
function unpackArm64Musl(sysroot, work) {
  if (fs.existsSync(path.join(sysroot, 'lib', ARCH.arm64.loader))) return;
  if (!/^arm64$/m.test(spawnSync('dpkg', ['--print-foreign-architectures'], { encoding: 'utf8' }).stdout || '')) {
    throw new MuslRootMissing('dpkg has no arm64 architecture for musl:arm64 (dpkg --add-architecture arm64 && apt-get update)');
  }
  fs.mkdirSync(work, { recursive: true });
  const r = spawnSync('apt-get', ['download', 'musl:arm64'], { cwd: work, encoding: 'utf8' });
  const deb = fs.readdirSync(work).find((f) => /^musl_.*_arm64\.deb$/.test(f));
  if (!deb) throw new MuslRootMissing(`apt-get download musl:arm64 failed: ${(r.stderr || '').trim()}`);
  run('dpkg-deb', ['-x', path.join(work, deb), sysroot]);
}

function muslBun({ arch = 'x64', dir = path.join(root, 'build', 'musl-root', arch) } = {}) {
  const a = ARCH[arch];
  if (!a) throw new Error(`no musl root for ${arch}`);
  if (process.platform !== 'linux' || process.arch !== 'x64') throw new MuslRootMissing('the musl root is made on Linux x64');
  if (spawnSync('patchelf', ['--version']).status !== 0) throw new MuslRootMissing('patchelf is not installed (apt-get install patchelf)');
  const bun = path.join(dir, 'bin', 'bun');
  const lib = path.join(dir, 'lib');
  const sysroot = path.join(dir, 'sysroot');
  let env = {};
  if (arch === 'x64') {
    if (!fs.existsSync(`/lib/${a.loader}`)) throw new MuslRootMissing(`/lib/${a.loader} is missing (apt-get install musl)`);
  } else {
    if (!onPath('qemu-aarch64-static')) throw new MuslRootMissing('qemu-user is not installed (apt-get install qemu-user-static binfmt-support)');
    unpackArm64Musl(sysroot, path.join(dir, 'download'));
    env = { QEMU_LD_PREFIX: sysroot };
  }
  const { zig, bunMusl } = releaseTools();
  const stamp = path.join(dir, 'made-from');
  const from = JSON.stringify([bunMusl[arch], fs.statSync(bunMusl[arch]).size, fs.readFileSync(path.join(__dirname, 'release-musl-shim.c'), 'utf8')]);
  if (fs.existsSync(bun) && fs.existsSync(stamp) && fs.readFileSync(stamp, 'utf8') === from) return { command: bun, env };

  for (const d of [lib, path.dirname(bun)]) {
    fs.rmSync(d, { recursive: true, force: true });
    fs.mkdirSync(d, { recursive: true });
  }
  run(zig, ['cc', '-target', a.zig, '-shared', '-fPIC', '-O2', '-o', path.join(lib, 'libglibcshim.so'), path.join(__dirname, 'release-musl-shim.c')]);
  for (const name of ['libstdc++.so.6', 'libgcc_s.so.1']) {
    const to = path.join(lib, name);
    fs.copyFileSync(systemLibrary(name, a), to);
    fs.chmodSync(to, 0o755);
    // musl's loader is its own libc, libm and libdl; glibc's loader is not
    // there to be needed.
    const needed = run('patchelf', ['--print-needed', to]).split('\n');
    if (needed.includes(a.glibcLoader)) run('patchelf', ['--remove-needed', a.glibcLoader, to]);
    run('patchelf', ['--add-needed', 'libglibcshim.so', '--set-rpath', lib, to]);
  }
  fs.copyFileSync(bunMusl[arch], bun);
  fs.chmodSync(bun, 0o755);
  run('patchelf', ['--set-rpath', lib, bun]);
  const version = arch === 'x64'
    ? spawnSync(bun, ['--version'], { encoding: 'utf8' })
    : spawnSync('qemu-aarch64-static', [bun, '--version'], { encoding: 'utf8', env: { ...process.env, ...env } });
  if (version.status !== 0) throw new Error(`${bun} does not start under musl's loader:\n${version.stderr}`);
  fs.writeFileSync(stamp, from);
  return { command: bun, env };
}

module.exports = { muslBun, MuslRootMissing };

if (require.main === module) {
  try {
    const { command, env } = muslBun({ arch: process.argv[2] || 'x64' });
    process.stdout.write(`${Object.entries(env).map(([k, v]) => `${k}=${v} `).join('')}${command}\n`);
  } catch (err) {
    process.stderr.write(`release-musl-root: ${err.message}\n`);
    process.exit(1);
  }
}
