#!/usr/bin/env node
// `npm run prebuild`: builds the addon for this machine's platform and
// architecture and puts it at prebuilds/<platform>-<arch>/whatwg_transcode.node,
// where `npm pack` takes it into the package and the loader finds it. The
// addon uses Node-API only, so one binary serves every supported Node version.
//
//   node tools/prebuild.js [--out DIR]    (DIR instead of prebuilds/)
//
// It builds in build/prebuild, a release configuration of its own without
// sanitizers or tests, so the binary does not depend on how the working
// build in build/ was configured. The binary is checked by loading it in a
// fresh process before it is put in place.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..');
const platform = `${process.platform}-${process.arch}`;

function fail(message) {
  process.stderr.write(`prebuild: ${message}\n`);
  process.exit(1);
}

const args = process.argv.slice(2);
let outRoot = path.join(root, 'prebuilds');
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--out' && i + 1 < args.length) outRoot = path.resolve(args[++i]);
  else fail(`unknown argument ${args[i]} (usage: node tools/prebuild.js [--out DIR])`);
}

const buildDir = path.join(root, 'build', 'prebuild');
const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));
const build = spawnSync(
  process.execPath,
  [
    require.resolve('cmake-js/bin/cmake-js'),
    'compile',
    '--directory', root,
    '--out', buildDir,
    '--config', 'Release',
    '--parallel', jobs,
    '--CDBUILD_TESTING=OFF',
    '--CDWHATWG_SANITIZE=',
  ],
  { cwd: root, stdio: 'inherit' },
);
if (build.error) fail(build.error.message);
if (build.status !== 0) fail(`the build failed (exit status ${build.status})`);

const built = path.join(buildDir, 'Release', 'whatwg_transcode.node');
const probe =
  'const m = require(process.argv[1]);' +
  "if (m.decode(m.encode('\\u00e9\\u20ac', 'windows-1252'), 'windows-1252') !== '\\u00e9\\u20ac') process.exit(3);";
const check = spawnSync(process.execPath, ['-e', probe, built], { encoding: 'utf8' });
if (check.status !== 0) fail(`the built addon does not load: ${(check.stderr || '').trim() || `exit status ${check.status}`}`);

const dir = path.join(outRoot, platform);
const target = path.join(dir, 'whatwg_transcode.node');
fs.mkdirSync(dir, { recursive: true });
// Copied under a temporary name and renamed, so that a process loading the
// previous binary never sees a half-written file.
const temp = `${target}.${process.pid}.tmp`;
fs.copyFileSync(built, temp);
fs.renameSync(temp, target);
const size = fs.statSync(target).size;
process.stdout.write(`prebuild: ${path.relative(process.cwd(), target) || target} (${platform}, ${(size / 1024).toFixed(0)} KiB)\n`);
