#!/usr/bin/env node
// `npm run test:wasm`: the JavaScript suite against the WebAssembly build
// (built first when it is missing), with WHATWG_TRANSCODE_WASM=1 and the
// tests of the native binaries skipped (test/wasm/native-only.js lists them
// with their reasons), then the tests of the WebAssembly build itself.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');

function run(cmd, args, env = process.env) {
  console.log(`> ${cmd} ${args.join(' ')}`);
  const r = spawnSync(cmd, args, { cwd: root, stdio: 'inherit', env });
  if (r.error) throw r.error;
  if (r.status !== 0) process.exit(r.status || 1);
}

if (!fs.existsSync(path.join(root, 'wasm', 'whatwg_transcode.wasm'))) run('sh', ['tools/build-wasm.sh']);
const tests = (dir) =>
  fs.readdirSync(path.join(root, 'test', dir))
    .filter((f) => f.endsWith('.test.js'))
    .map((f) => path.join('test', dir, f));
run(process.execPath, ['--require', './test/wasm/native-only.js', '--test', ...tests('js'), ...tests('wasm')], {
  ...process.env,
  WHATWG_TRANSCODE_WASM: '1',
});
