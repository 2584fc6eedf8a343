#!/usr/bin/env node
// The binary packages' manifests, npm/<platform>/package.json, written from
// the loader's table of platforms (lib/native.js) and the main package's
// version, so that the names npm installs and the names the loader looks for
// cannot drift apart.
//
// The main package lists them as optional dependencies. The published
// packages are not on the registry while a checkout is worked on, so the
// lock file links each name to its directory here instead: `npm ci` in a
// checkout links the one for this machine into node_modules (where
// `npm run build:packages` puts its binary) and leaves the others out.
//
//   node tools/platform-packages.js           writes every manifest and the
//                                             lock file's entries for them
//   node tools/platform-packages.js --check   exits 1 if one differs from what
//                                             it would write
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { MODULES, PLATFORMS } = require('../lib/native.js');

const root = path.join(__dirname, '..');
const main = require('../package.json');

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
  for (const platform of PLATFORMS) {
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
  const sorted = Object.keys(packages).filter((k) => k).sort((a, b) => a.localeCompare(b, 'en'));
  lock.packages = Object.fromEntries([['', packages['']], ...sorted.map((k) => [k, packages[k]])]);
  fs.writeFileSync(path.join(root, 'package-lock.json'), `${JSON.stringify(lock, null, 2)}\n`);
}

// The manifests under npm/ that differ from what writeManifest would write,
// and the directories there that no platform has.
function differences() {
  const found = [];
  for (const platform of PLATFORMS) {
    const file = path.join(root, 'npm', platform.dir, 'package.json');
    const current = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
    if (current !== text(platform)) found.push(`npm/${platform.dir}/package.json ${current === null ? 'is missing' : 'is out of date'}`);
  }
  const known = new Set(PLATFORMS.map((p) => p.dir));
  for (const dir of fs.readdirSync(path.join(root, 'npm'))) {
    if (!known.has(dir)) found.push(`npm/${dir} is no platform's`);
  }
  const { packages } = readLock();
  for (const [where, entry] of Object.entries(lockEntries())) {
    if (JSON.stringify(packages[where]) !== JSON.stringify(entry)) found.push(`package-lock.json: the entry for ${where} differs`);
  }
  return found;
}

// The main package's optionalDependencies as they must be: every binary
// package at exactly the main package's version.
function optionalDependencies() {
  return Object.fromEntries(PLATFORMS.map((p) => [p.name, main.version]));
}

module.exports = { manifest, writeManifest, differences, optionalDependencies };

if (require.main === module) {
  if (process.argv[2] === '--check') {
    const found = differences();
    const expected = optionalDependencies();
    for (const [name, version] of Object.entries(expected)) {
      if ((main.optionalDependencies || {})[name] !== version) found.push(`package.json: optionalDependencies["${name}"] is not "${version}"`);
    }
    for (const line of found) process.stderr.write(`platform-packages: ${line}\n`);
    if (found.length) process.stderr.write('platform-packages: run node tools/platform-packages.js (and set the optionalDependencies) to update\n');
    process.exitCode = found.length ? 1 : 0;
  } else if (process.argv.length === 2) {
    for (const platform of PLATFORMS) process.stdout.write(`${path.relative(root, writeManifest(platform))}/package.json\n`);
    writeLock();
    process.stdout.write('package-lock.json\n');
  } else {
    process.stderr.write('usage: node tools/platform-packages.js [--check]\n');
    process.exitCode = 2;
  }
}
