#!/usr/bin/env node
// Builds the release native modules (every *.node target of the CMake
// project, no tests) for one platform, each platform in a build directory of
// its own:
//
//   node tools/build-target.js <target> [--out DIR]
//
// <target> is linux-x64 (a native build on Linux x64), linux-arm64 (a cross
// build with aarch64-linux-gnu-g++, or native on Linux arm64),
// linux-x64-musl and linux-arm64-musl (cross builds with the Zig of
// tools/release-tools, installed from the npm registry on first use) or
// win32-x64 (a cross build with MinGW-w64's x86_64-w64-mingw32-g++-posix). DIR is the
// build directory, build/target/<target> by default; the modules land in
// DIR/Release. macOS and other platforms cannot be built on this kind of
// machine: build them from source there (README, "Building from source").
//
// As a module: buildTarget(target, { out }) returns the paths of the built
// .node files. The platform tests use the further options: tests (also
// build the C++ tests and the fault-injection module), simd (false turns
// every vector path off), targets (the CMake targets to build).
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..');

// What each target needs from this machine, and how CMake is told.
const TARGETS = {
  'linux-x64': { os: 'linux', cpu: 'x64', compiler: 'c++', toolchain: null },
  'linux-arm64': {
    os: 'linux',
    cpu: 'arm64',
    compiler: 'aarch64-linux-gnu-g++',
    toolchain: 'cmake/aarch64-linux-gnu.toolchain.cmake',
    apt: 'g++-aarch64-linux-gnu',
  },
  // Zig (pinned in tools/release-tools) brings musl and libc++.
  'linux-x64-musl': { os: 'linux', cpu: 'x64', zig: 'x86_64-linux-musl', toolchain: 'cmake/zig-musl.toolchain.cmake' },
  'linux-arm64-musl': { os: 'linux', cpu: 'arm64', zig: 'aarch64-linux-musl', toolchain: 'cmake/zig-musl.toolchain.cmake' },
  // Native builds only, on macOS (the release workflow's macOS runners).
  'darwin-x64': { os: 'darwin', cpu: 'x64', nativeOnly: true },
  'darwin-arm64': { os: 'darwin', cpu: 'arm64', nativeOnly: true },
  'win32-x64': {
    os: 'win32',
    cpu: 'x64',
    compiler: 'x86_64-w64-mingw32-g++-posix',
    toolchain: 'cmake/x86_64-w64-mingw32.toolchain.cmake',
    apt: 'g++-mingw-w64-x86-64',
  },
};

class CannotBuild extends Error {}

function onPath(program) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (dir && fs.existsSync(path.join(dir, program))) return true;
  }
  return false;
}

// The CMake options for `target` on this machine, or a CannotBuild error
// that says why there are none.
function plan(target) {
  const t = TARGETS[target];
  if (!t || (t.nativeOnly && (process.platform !== t.os || os.arch() !== t.cpu))) {
    throw new CannotBuild(
      `${target} cannot be built on this machine: it builds ${Object.keys(TARGETS).filter((k) => !TARGETS[k].nativeOnly).join(', ')}` +
        (target.startsWith('darwin') ? ' (macOS binaries are built on macOS: see "Building from source" in the README)' : ''),
    );
  }
  if (process.platform !== 'linux' || os.arch() !== 'x64') {
    // Elsewhere only the machine's own platform is built, natively.
    if (process.platform === t.os && os.arch() === t.cpu) return { options: [] };
    throw new CannotBuild(`${target} cannot be built on this machine (${process.platform}-${os.arch()}): cross builds are made on Linux x64`);
  }
  if (!onPath('cmake')) throw new CannotBuild(`${target} cannot be built on this machine: cmake is not installed`);
  if (t.zig) {
    const { zig } = require('./release-tools/index.js').releaseTools();
    return {
      options: [`-DCMAKE_TOOLCHAIN_FILE=${path.join(root, t.toolchain)}`, `-DZIG_EXECUTABLE=${zig}`, `-DZIG_TARGET=${t.zig}`],
    };
  }
  if (!onPath(t.compiler)) {
    throw new CannotBuild(
      `${target} cannot be built on this machine: ${t.compiler} is not installed` + (t.apt ? ` (apt-get install ${t.apt})` : ''),
    );
  }
  return { options: t.toolchain ? [`-DCMAKE_TOOLCHAIN_FILE=${path.join(root, t.toolchain)}`] : [] };
}

function run(cmd, args, log) {
  log(`> ${cmd} ${args.join(' ')}`);
  // The build's own output goes to standard error: standard output lists the
  // built files.
  const r = spawnSync(cmd, args, { cwd: root, stdio: ['ignore', 2, 2] });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${cmd} failed (exit status ${r.status})`);
}

function buildTarget(target, options = {}) {
  const { options: cmakeOptions } = plan(target);
  const out = path.resolve(options.out || path.join(root, 'build', 'target', target));
  const log = options.log || ((line) => process.stderr.write(`${line}\n`));
  const jobs = String(options.jobs || (os.availableParallelism ? os.availableParallelism() : os.cpus().length));
  const configure = [
    '-S', root, '-B', out, '-DCMAKE_BUILD_TYPE=Release', '-DWHATWG_SANITIZE=',
    `-DBUILD_TESTING=${options.tests ? 'ON' : 'OFF'}`,
    `-DWHATWG_SIMD=${options.simd === false ? 'OFF' : 'ON'}`,
    ...cmakeOptions,
  ];
  // A directory configured before keeps its generator.
  if (!fs.existsSync(path.join(out, 'CMakeCache.txt')) && onPath('ninja')) configure.push('-G', 'Ninja');
  run('cmake', configure, log);
  const build = ['--build', out, '--parallel', jobs];
  for (const t of options.targets || []) build.push('--target', t);
  run('cmake', build, log);
  const release = path.join(out, 'Release');
  const built = fs.existsSync(release) ? fs.readdirSync(release).filter((f) => f.endsWith('.node')) : [];
  // The release modules only: the fault-injection one is a test build.
  return built
    .filter((f) => options.tests || !f.includes('_inject'))
    .sort()
    .map((f) => path.join(release, f));
}

module.exports = { buildTarget, plan, TARGETS, CannotBuild };

if (require.main === module) {
  const args = process.argv.slice(2);
  let target;
  let out;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--out' && i + 1 < args.length) out = args[++i];
    else if (!target && !args[i].startsWith('-')) target = args[i];
    else {
      process.stderr.write(`build-target: unknown argument ${args[i]}\n`);
      process.exit(2);
    }
  }
  if (!target) {
    process.stderr.write(`usage: node tools/build-target.js <${Object.keys(TARGETS).join('|')}> [--out DIR]\n`);
    process.exit(2);
  }
  try {
    for (const file of buildTarget(target, { out })) process.stdout.write(`${file}\n`);
  } catch (err) {
    process.stderr.write(`build-target: ${err.message}\n`);
    process.exit(1);
  }
}
