#!/usr/bin/env node
// The binary packages' manifests, npm/<platform>/package.json, written from
// the loader's table of platforms (lib/core/native.js) and the main package's
// version, so that the names npm installs and the names the loader looks for
// cannot drift apart.
//
// The main package lists in its optionalDependencies only the binary
// packages that are published with it: yarn 1 fetches every optional
// dependency, whatever its os and cpu, and fails the whole install on one
// that is not on the registry. A checkout lists the platforms that this
// project's Linux machines build (linux glibc and musl, x64 and arm64, and
// win32-x64); the macOS packages are built only by the release workflow on
// macOS runners, which lists them (--release) once they are built, before
// `npm run release:check` and the publishing.
//
// The published packages are not on the registry while a checkout is worked
// on, so the lock file links each listed name to its directory here instead:
// `npm ci` in a checkout links the one for this machine into node_modules
// (where `npm run build:packages` puts its binary) and leaves the others out.
//
//   node tools/platform-packages.js           writes every manifest and the
//                                             lock file's entries for them
//   node tools/platform-packages.js --check   exits 1 if one differs from what
//                                             it would write
//   node tools/platform-packages.js --release lists every platform in
//                                             package.json (release workflow)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { MODULES, PLATFORMS } = require('../lib/core/native.js');

const root = path.join(__dirname, '..');
const main = require('../package.json');

const PREPACK =
  "node -e \"const f=require('./package.json').files.filter((f)=>!require('fs').existsSync(f));" +
  "if(f.length){console.error('missing '+f.join(', ')+': build them first (npm run build:packages in whatwg-transcode)');process.exit(1)}\"";

// The platforms built only on macOS, by the release workflow.
const BUILT_ELSEWHERE = new Set(['darwin-x64', 'darwin-arm64']);

function manifest(platform) {
  return {
    name: platform.name,
    version: main.version,
    description: `The ${platform.dir}${platform.libc ? ` (${platform.libc})` : ''} binary of whatwg-transcode, which installs it as an optional dependency`,
    license: main.license,
    os: [platform.os],
    cpu: [platform.cpu],
    ...(platform.libc ? { libc: [platform.libc] } : {}),
    files: MODULES.map((m) => `${m}.node`),
    // npm pack and npm publish of a directory without its binaries would
    // otherwise succeed with the manifest alone.
    scripts: { prepack: PREPACK },
    preferUnplugged: true,
  };
}

function text(platform) {
  return `${JSON.stringify(manifest(platform), null, 2)}\n`;
}

// Writes the manifest of `platform` into `dir` (by default its directory
// under npm/); returns the directory.
function writeManifest(platform, dir = path.join(root, 'npm', platform.dir)) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), text(platform));
  return dir;
}

// The lock file's entries for the binary packages, as npm itself writes them
// for an optional dependency met by a link.
function lockEntries() {
  const entries = {};
  for (const platform of PLATFORMS.filter((p) => !BUILT_ELSEWHERE.has(p.dir))) {
    entries[`node_modules/${platform.name}`] = { resolved: `npm/${platform.dir}`, link: true };
    const { name, version, license, os, cpu, libc } = manifest(platform);
    entries[`npm/${platform.dir}`] = { name, version, cpu, ...(libc ? { libc } : {}), license, optional: true, os };
  }
  return entries;
}

function readLock() {
  return JSON.parse(fs.readFileSync(path.join(root, 'package-lock.json'), 'utf8'));
}

function writeLock() {
  const lock = readLock();
  const packages = { ...lock.packages, ...lockEntries() };
  for (const dir of BUILT_ELSEWHERE) {
    const name = `@whatwg-transcode/${dir}`;
    delete packages[`node_modules/${name}`];
    delete packages[`npm/${dir}`];
  }
  packages[''] = { ...packages[''], optionalDependencies: optionalDependencies() };
  const sorted = Object.keys(packages).filter((k) => k).sort((a, b) => a.localeCompare(b, 'en'));
  lock.packages = Object.fromEntries([['', packages['']], ...sorted.map((k) => [k, packages[k]])]);
  fs.writeFileSync(path.join(root, 'package-lock.json'), `${JSON.stringify(lock, null, 2)}\n`);
}

// The manifests under npm/ that differ from what writeManifest would write,
// and the directories there that no platform has (but the WebAssembly one).
function differences() {
  const found = [];
  for (const platform of PLATFORMS) {
    const file = path.join(root, 'npm', platform.dir, 'package.json');
    const current = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
    if (current !== text(platform)) found.push(`npm/${platform.dir}/package.json ${current === null ? 'is missing' : 'is out of date'}`);
  }
  // npm/wasm is the WebAssembly build's package, which serves every platform.
  const known = new Set([...PLATFORMS.map((p) => p.dir), 'wasm']);
  for (const dir of fs.readdirSync(path.join(root, 'npm'))) {
    if (!known.has(dir)) found.push(`npm/${dir} is no platform's`);
  }
  const { packages } = readLock();
  if (JSON.stringify(packages[''].optionalDependencies) !== JSON.stringify(optionalDependencies())) {
    found.push('package-lock.json: the optionalDependencies of the root package differ');
  }
  for (const [where, entry] of Object.entries(lockEntries())) {
    if (JSON.stringify(packages[where]) !== JSON.stringify(entry)) found.push(`package-lock.json: the entry for ${where} differs`);
  }
  return found;
}

// The main package's optionalDependencies as they must be: every binary
// package built here (with `release`, every binary package), at exactly the
// main package's version, sorted by name as npm writes them.
function optionalDependencies({ release = false } = {}) {
  const platforms = PLATFORMS.filter((p) => release || !BUILT_ELSEWHERE.has(p.dir));
  return Object.fromEntries(platforms.map((p) => [p.name, main.version]).sort(([a], [b]) => (a < b ? -1 : 1)));
}

module.exports = { manifest, writeManifest, differences, optionalDependencies, BUILT_ELSEWHERE };

if (require.main === module) {
  if (process.argv[2] === '--check') {
    const found = differences();
    if (JSON.stringify(main.optionalDependencies) !== JSON.stringify(optionalDependencies())) {
      found.push(`package.json: optionalDependencies are not ${JSON.stringify(optionalDependencies())}`);
    }
    for (const line of found) process.stderr.write(`platform-packages: ${line}\n`);
    if (found.length) process.stderr.write('platform-packages: run node tools/platform-packages.js (and set the optionalDependencies) to update\n');
    process.exitCode = found.length ? 1 : 0;
  } else if (process.argv[2] === '--release' && process.argv.length === 3) {
    const file = path.join(root, 'package.json');
    const pkg = JSON.parse(fs.readFileSync(file, 'utf8'));
    pkg.optionalDependencies = optionalDependencies({ release: true });
    fs.writeFileSync(file, `${JSON.stringify(pkg, null, 2)}\n`);
    process.stdout.write('package.json\n');
  } else if (process.argv.length === 2) {
    for (const platform of PLATFORMS) process.stdout.write(`${path.relative(root, writeManifest(platform))}/package.json\n`);
    writeLock();
    process.stdout.write('package-lock.json\n');
  } else {
    process.stderr.write('usage: node tools/platform-packages.js [--check|--release]\n');
    process.exitCode = 2;
  }
}
