#!/usr/bin/env node
// `npm test`: rebuilds the addon, builds and runs the C++ tests through
// CTest, builds the fault-injection builds of the modules, then runs the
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
// The fault-injection builds of the modules, for test/js/inject*.test.js and
// the leak checks of test/js/limits.test.js.
run('cmake', ['--build', build, '--target', 'whatwg_transcode_inject', 'whatwg_transcode_stream_inject', '--parallel', jobs]);
const jsTests = fs.readdirSync(path.join(root, 'test', 'js'))
  .filter((f) => f.endsWith('.test.js'))
  .map((f) => path.join('test', 'js', f));
run(process.execPath, ['--test', ...jsTests]);

// The same suites under AddressSanitizer and UndefinedBehaviorSanitizer, and a
// short run of every fuzzer. WHATWG_TEST_QUICK=1 leaves them out while
// iterating; fuzzing is left out, with a line saying so, where clang's
// libFuzzer is not installed.
if (process.env.WHATWG_TEST_QUICK === '1') {
  console.log('WHATWG_TEST_QUICK=1: sanitizer runs and fuzzing left out');
} else {
  run('bash', ['tools/fuzz.sh', '--asan-tests']);
  run('bash', ['tools/sanitize-js.sh']);
  const clang = spawnSync('clang++', ['-print-file-name=libclang_rt.fuzzer-x86_64.a'], { encoding: 'utf8' });
  if (clang.error || !clang.stdout.includes('/') || !fs.existsSync(clang.stdout.trim())) {
    console.log('fuzzing left out: clang++ with libFuzzer (apt-get install clang libclang-rt-14-dev) is not installed');
  } else {
    run('bash', ['tools/fuzz.sh', '10']);
  }
}
