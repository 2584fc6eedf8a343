#!/usr/bin/env node
// `npm run build:packages`: builds the native modules of one platform, or of every
// platform this machine can build, into the platform's binary package,
// npm/<platform>/ (its package.json and the .node files it lists), ready
// for `npm pack` or `npm publish` there.
//
//   node tools/build-packages.js [--target <platform>|all] [--out DIR]
//
// <platform> is a directory name under npm/ (linux-x64, linux-arm64,
// linux-x64-musl, linux-arm64-musl, win32-x64, darwin-x64, darwin-arm64);
// the default is this machine's. `all` is every one of them but the macOS
// two: a Linux x64 machine builds them (all but linux-x64 with cross
// compilers, the musl ones with the Zig of tools/release-tools). With --out, each package goes to
// DIR/<platform>/, manifest included, and npm/ is left as it is.
//
// The builds themselves are tools/build-target.js's (release modules, no
// tests, in build/packages/<platform>). A binary for this machine is loaded
// in a fresh process before it is put in place.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { MODULES, PLATFORMS, hostPlatform } = require('../lib/core/native.js');
const { writeManifest } = require('./platform-packages.js');
const { buildTarget } = require('./build-target.js');

const root = path.join(__dirname, '..');
const ALL = ['linux-x64', 'linux-arm64', 'linux-x64-musl', 'linux-arm64-musl', 'win32-x64'];

function fail(message) {
  process.stderr.write(`build-packages: ${message}\n`);
  process.exit(1);
}

function parse(args) {
  const options = { target: undefined, out: undefined };
  for (let i = 0; i < args.length; i++) {
    if ((args[i] === '--target' || args[i] === '--out') && i + 1 < args.length) options[args[i].slice(2)] = args[++i];
    else fail(`unknown argument ${args[i]} (usage: node tools/build-packages.js [--target <platform>|all] [--out DIR])`);
  }
  return options;
}

// The .node files built for `platform`.
async function build(platform) {
  try {
    return await buildTarget(platform.dir, { out: path.join(root, 'build', 'packages', platform.dir) });
  } catch (err) {
    return fail(err.message);
  }
}

// Loads a binary made for this machine and makes one call with it.
function check(file) {
  const probe =
    'const m = require(process.argv[1]);' +
    "if (typeof m.encode === 'function' && m.decode(m.encode('\\u00e9\\u20ac', 'windows-1252'), 'windows-1252') !== '\\u00e9\\u20ac') process.exit(3);";
  const r = spawnSync(process.execPath, ['-e', probe, file], { encoding: 'utf8' });
  if (r.status !== 0) fail(`${file} does not load: ${(r.stderr || '').trim() || `exit status ${r.status}`}`);
}

async function main() {
  const options = parse(process.argv.slice(2));
  const host = hostPlatform().platform;
  let targets;
  if (options.target === 'all') targets = ALL;
  else if (options.target) targets = [options.target];
  else if (host) targets = [host.dir];
  else fail(`no binary package serves ${hostPlatform().label}; name one with --target`);

  for (const target of targets) {
    const platform = PLATFORMS.find((p) => p.dir === target);
    if (!platform) fail(`unknown platform ${target} (one of: ${PLATFORMS.map((p) => p.dir).join(', ')}, all)`);
    const built = await build(platform);
    if (!built.some((f) => path.basename(f) === 'whatwg_transcode.node')) fail(`the build for ${target} made no whatwg_transcode.node`);
    const dir = options.out ? writeManifest(platform, path.join(path.resolve(options.out), platform.dir)) : path.join(root, 'npm', platform.dir);
    for (const file of built) {
      if (platform === host) check(file);
      const to = path.join(dir, path.basename(file));
      if (path.resolve(file) === to) continue;
      // Copied under a temporary name and renamed, so that a process loading
      // the previous binary never sees a half-written file.
      const temp = `${to}.${process.pid}.tmp`;
      fs.copyFileSync(file, temp);
      fs.renameSync(temp, to);
      const size = fs.statSync(to).size;
      process.stdout.write(`build-packages: ${path.relative(process.cwd(), to) || to} (${target}, ${(size / 1024).toFixed(0)} KiB)\n`);
    }
  }
}

main().catch((err) => fail(err.stack || String(err)));
