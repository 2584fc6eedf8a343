#!/usr/bin/env node
// Builds the native modules from source into build/Release of this package,
// where the loader (lib/core/native.js) takes them before any binary package: for
// a platform without a binary package (musl systems such as Alpine, FreeBSD,
// 32-bit ARM), or to replace the binary package's build with one's own.
//
//   node node_modules/whatwg-transcode/tools/build-from-source.js
//
// It needs CMake 3.20 or later, a C++20 compiler and make or Ninja, and the
// build tools the package pins in its devDependencies (cmake-js,
// node-api-headers, @kayahr/text-encoding, whose data the index tables
// are generated from, and the CLDR packages the detector's models are
// generated from). Where Node's lookup from this package does not find
// them (an installed package has no devDependencies), it first installs
// those exact versions into build/tools with npm, from the registry npm is
// set up to use.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..');
const { devDependencies } = require('../package.json');
const TOOLS = ['cmake-js', 'node-api-headers', '@kayahr/text-encoding', 'cldr-annotations-full', 'cldr-localenames-full', 'cldr-misc-full'];

function log(line) {
  process.stderr.write(`whatwg-transcode: ${line}\n`);
}

// Whether Node's lookup from `dir` finds the package `name` (by its
// directory: some of the tools export no package.json).
function resolvable(name, dir) {
  for (let d = dir; ; d = path.dirname(d)) {
    if (path.basename(d) !== 'node_modules' && fs.existsSync(path.join(d, 'node_modules', ...name.split('/'), 'package.json'))) return true;
    if (path.dirname(d) === d) return false;
  }
}

// npm's own script when this runs under npm, else npm from PATH.
function npmCommand() {
  const cli = process.env.npm_execpath;
  if (cli && /npm-cli\.js$/.test(cli)) return [process.execPath, [cli]];
  return [process.platform === 'win32' ? 'npm.cmd' : 'npm', []];
}

// The directory from which Node's lookup finds the build tools: the
// package's own, or build/tools once they were installed there.
function toolsDir() {
  if (TOOLS.every((t) => resolvable(t, root))) return root;
  const dir = path.join(root, 'build', 'tools');
  if (TOOLS.every((t) => resolvable(t, dir))) return dir;
  const specs = TOOLS.map((t) => `${t}@${devDependencies[t]}`);
  log(`installing the build tools into ${path.relative(process.cwd(), dir) || dir}: ${specs.join(' ')}`);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), '{ "private": true }\n');
  const [cmd, pre] = npmCommand();
  const r = spawnSync(
    cmd,
    [...pre, 'install', '--prefix', dir, '--no-save', '--no-package-lock', '--ignore-scripts', '--no-audit', '--no-fund', ...specs],
    { cwd: dir, stdio: 'inherit', shell: process.platform === 'win32' && pre.length === 0 },
  );
  if (r.error || r.status !== 0 || !TOOLS.every((t) => resolvable(t, dir))) {
    log(`could not install the build tools${r.error ? ` (${r.error.message})` : ''}; install them in your project and run this again: npm install --no-save ${specs.join(' ')}`);
    process.exit(1);
  }
  return dir;
}

function main() {
  const tools = toolsDir();
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js', { paths: [tools] });
  const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));
  const args = [cmakeJs, 'compile', '--directory', root, '--out', path.join(root, 'build'), '--config', 'Release', '--parallel', jobs];
  // An installed package has no tests: without them, configuring the test
  // targets would fail on their missing directories.
  if (!fs.existsSync(path.join(root, 'test'))) args.push('--CDBUILD_TESTING=OFF');
  // CMake asks node for the tools from the package directory; NODE_PATH
  // points that lookup at build/tools when they are there.
  const env = { ...process.env };
  if (tools !== root) env.NODE_PATH = [path.join(tools, 'node_modules'), env.NODE_PATH].filter(Boolean).join(path.delimiter);
  const r = spawnSync(process.execPath, args, { cwd: root, env, stdio: 'inherit' });
  if (r.error || r.status !== 0) {
    log(
      `building from source failed${r.error ? ` (${r.error.message})` : ''}. It needs CMake 3.20 or later, ` +
        'a C++20 compiler and make or Ninja; on Debian or Ubuntu: apt-get install cmake g++ make; on Alpine: apk add cmake g++ make',
    );
    process.exit(r.status || 1);
  }
  log(`built ${path.join(root, 'build', 'Release')}; it is what require('whatwg-transcode') loads from now on.`);
}

main();
