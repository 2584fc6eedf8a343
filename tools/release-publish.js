#!/usr/bin/env node
// Publishes a release in the one order that cannot break an install: the
// set is checked first (tools/release-check.js: every listed binary package
// there, each with its platform's binaries), then every binary package the
// main package lists is published, and the main package last, so that no
// moment exists when the registry has a main package whose optional
// dependencies are not all there.
//
//   node tools/release-publish.js [--dir DIR] [npm publish options...]
//
// DIR holds the binary packages (npm/ by default); the options (for example
// --registry URL, --tag next, --dry-run, --provenance) go to every
// `npm publish`. The release workflow runs it once every platform is built;
// the registry tests run it against their local registry.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { PLATFORMS } = require('../lib/core/native.js');
const { checkRelease } = require('./release-check.js');
const { npmCommand } = require('./release-tools/index.js');

const root = path.join(__dirname, '..');

function publishAll({ dir = path.join(root, 'npm'), npmArgs = [], npm = npmCommand(), log = (l) => process.stdout.write(`${l}\n`) } = {}) {
  const main = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const problems = checkRelease({ main, dir });
  if (problems.length) throw new Error(`refused by release-check:\n  ${problems.join('\n  ')}`);
  const order = [
    ...Object.keys(main.optionalDependencies).map((name) => path.join(dir, PLATFORMS.find((p) => p.name === name).dir)),
    root,
  ];
  for (const where of order) {
    log(`release-publish: npm publish ${path.relative(process.cwd(), where) || '.'}`);
    const r = spawnSync(npm[0], [...npm[1], 'publish', where, ...npmArgs], { cwd: root, stdio: ['ignore', 'inherit', 'inherit'] });
    if (r.error || r.status !== 0) throw new Error(`npm publish ${where} failed${r.error ? `: ${r.error.message}` : ` (exit status ${r.status})`}`);
  }
  return order;
}

module.exports = { publishAll };

if (require.main === module) {
  const args = process.argv.slice(2);
  let dir;
  if (args[0] === '--dir') {
    dir = path.resolve(args[1]);
    args.splice(0, 2);
  }
  try {
    publishAll({ dir, npmArgs: args });
  } catch (err) {
    process.stderr.write(`release-publish: ${err.message}\n`);
    process.exit(1);
  }
}
