#!/usr/bin/env node
// `npm test`: rebuilds the addon, builds and runs the C++ tests through
// CTest, builds the fault-injection build of the addon, then runs the
// JavaScript tests against the built addon.
'use strict';
const { spawnSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');
const fs = require('node:fs');

const root = path.join(__dirname, '..');
const build = path.join(root, 'build');
const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));

function run(cmd, args) {
  console.log(`> ${cmd} ${args.join(' ')}`);
  const r = spawnSync(cmd, args, { cwd: root, stdio: 'inherit' });
  if (r.error) throw r.error;
  if (r.status !== 0) process.exit(r.status || 1);
}

run(process.execPath, [require.resolve('cmake-js/bin/cmake-js'), 'compile', '--parallel', jobs]);
run('cmake', ['--build', build, '--target', 'cpp_tests', '--parallel', jobs]);
run('ctest', ['--test-dir', build, '--output-on-failure', '--parallel', jobs]);
// The fault-injection build of the addon, for test/js/inject.test.js and the
// leak checks of test/js/limits.test.js.
run('cmake', ['--build', build, '--target', 'whatwg_transcode_inject', '--parallel', jobs]);
const jsTests = fs.readdirSync(path.join(root, 'test', 'js'))
  .filter((f) => f.endsWith('.test.js'))
  .map((f) => path.join('test', 'js', f));
run(process.execPath, ['--test', ...jsTests]);
