#!/usr/bin/env node
// The package's install script: uses the prebuilt binary for this platform
// when the package carries one and it loads here, and otherwise builds the
// addon from source with cmake-js (CMake 3.20 or later and a C++20 compiler).
//
// WHATWG_TRANSCODE_BUILD_FROM_SOURCE=1 (or `npm install --build-from-source`,
// which npm passes on as npm_config_build_from_source) builds even when a
// prebuilt binary would do; the loader in index.js then takes the build.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..');
const platform = `${process.platform}-${process.arch}`;
const prebuilt = path.join(root, 'prebuilds', platform, 'whatwg_transcode.node');

function log(line) {
  process.stderr.write(`whatwg-transcode: ${line}\n`);
}

function isOn(value) {
  return value !== undefined && value !== '' && value !== '0' && value !== 'false';
}

// Loads the binary in a child process and makes one call, so that a binary
// that does not load here (another C library, too old a system) is found now
// rather than at the user's first require. Returns null when it works, or
// what went wrong.
function checkBinary(file) {
  const probe =
    'const m = require(process.argv[1]);' +
    "if (m.decode(m.encode('\\u00e9\\u20ac', 'windows-1252'), 'windows-1252') !== '\\u00e9\\u20ac') process.exit(3);";
  const r = spawnSync(process.execPath, ['-e', probe, file], { encoding: 'utf8', timeout: 60000 });
  if (r.error) return r.error.message;
  if (r.status === 0) return null;
  const lines = (r.stderr || '').trim().split('\n').filter((l) => /Error/.test(l));
  return lines[0] || `exit status ${r.status}${r.signal ? ` (${r.signal})` : ''}`;
}

// Finds a package the way Node would from this directory, or null.
function findPackage(name) {
  for (let dir = root; ; dir = path.dirname(dir)) {
    const candidate = path.join(dir, 'node_modules', ...name.split('/'));
    if (fs.existsSync(path.join(candidate, 'package.json'))) return candidate;
    if (path.dirname(dir) === dir) return null;
  }
}

function buildFromSource(reason) {
  log(`${reason}; building from source.`);
  const missing = ['cmake-js', 'node-api-headers', '@kayahr/text-encoding'].filter((p) => !findPackage(p));
  if (missing.length) {
    log(
      `cannot build: ${missing.join(', ')} ${missing.length === 1 ? 'is' : 'are'} not installed. ` +
        'They are optional dependencies, needed only to build from source: ' +
        'install without --omit=optional (or --no-optional).',
    );
    return 1;
  }
  const cmakeJs = path.join(findPackage('cmake-js'), 'bin', 'cmake-js');
  const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));
  const args = [cmakeJs, 'compile', '--directory', root, '--parallel', jobs];
  // The tests are not part of the package: without them, configuring the
  // test targets would fail on their missing directories.
  if (!fs.existsSync(path.join(root, 'test'))) args.push('--CDBUILD_TESTING=OFF');
  const r = spawnSync(process.execPath, args, { cwd: root, stdio: 'inherit' });
  if (r.status === 0 && !r.error) return 0;
  log(
    `building from source failed${r.error ? ` (${r.error.message})` : ''}. It needs CMake 3.20 or later, ` +
      'a C++20 compiler and make or Ninja; on Debian or Ubuntu: apt-get install cmake g++ make',
  );
  return r.status || 1;
}

function main() {
  if (isOn(process.env.npm_config_build_from_source) || isOn(process.env.WHATWG_TRANSCODE_BUILD_FROM_SOURCE)) {
    return buildFromSource('asked to build from source');
  }
  if (!fs.existsSync(prebuilt)) return buildFromSource(`no prebuilt binary for ${platform}`);
  const problem = checkBinary(prebuilt);
  if (problem) return buildFromSource(`the prebuilt binary for ${platform} does not load here (${problem})`);
  log(`using the prebuilt binary for ${platform}.`);
  return 0;
}

process.exitCode = main();
