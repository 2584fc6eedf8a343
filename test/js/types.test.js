'use strict';
// index.d.ts where users put the package's bytes (test/types/usage.ts: Blob,
// Response, crypto.subtle.digest, fs.writeFileSync, Buffer.concat), compiled
// with `tsc --strict` against the current and the previous major of
// @types/node, both pinned among the development dependencies. The package
// is linked into a temporary node_modules as an installed one would be, so
// that its "exports" map and "types" condition are what resolves it.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('./support.js');

function installed(name) {
  try {
    return path.dirname(require.resolve(`${name}/package.json`, { paths: [root] }));
  } catch {
    return null;
  }
}

const tsc = installed('typescript');
const skip = (process.versions.bun || process.versions.deno) ? 'the types are checked under Node only'
  : tsc === null ? 'typescript is not installed (npm ci installs it)' : false;

describe('index.d.ts under tsc --strict', { skip }, () => {
  let tmp;
  before(() => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-types-'));
  });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  // A Node project's libraries, and one that adds the DOM's (whose Blob and
  // Response then come from lib.dom.d.ts).
  const cases = ['@types/node', '@types/node-prev'].flatMap((types) => [[types, 'es2022'], [types, 'es2022,dom']]);
  for (const [types, lib] of cases) {
    const version = installed(types) && require(path.join(installed(types), 'package.json')).version;
    it(`compiles the usage file with ${types} ${version}, --lib ${lib}`, () => {
      const dir = fs.mkdtempSync(path.join(tmp, 'project-'));
      fs.mkdirSync(path.join(dir, 'node_modules', '@types'), { recursive: true });
      fs.symlinkSync(root, path.join(dir, 'node_modules', 'whatwg-transcode'), 'junction');
      fs.symlinkSync(installed(types), path.join(dir, 'node_modules', '@types', 'node'), 'junction');
      fs.copyFileSync(path.join(root, 'test', 'types', 'usage.ts'), path.join(dir, 'usage.ts'));
      const r = spawnSync(process.execPath, [path.join(tsc, 'bin', 'tsc'), '--strict', '--noEmit', '--module', 'nodenext',
        '--target', 'es2022', '--lib', lib, '--types', 'node', 'usage.ts'], { cwd: dir, encoding: 'utf8', timeout: 120000 });
      assert.equal(r.error, undefined);
      assert.equal(r.status, 0, r.stdout + r.stderr);
    });
  }
});
