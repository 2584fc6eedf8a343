'use strict';
// The Encoding Standard's own data next to the checkout (../shared/whatwg),
// for tests that use its indexes as the oracle; they skip when it is absent.
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('./support.js');

const dir = path.join(root, '..', 'shared', 'whatwg');
const available = fs.existsSync(path.join(dir, 'indexes.json'));
const SKIP = available ? false : `the Encoding Standard's data is not at ${dir}`;

let indexes = null;
// indexes.json: { name: [code point or null, ...] } (gb18030-ranges as pairs).
function index(name) {
  if (indexes === null) indexes = JSON.parse(fs.readFileSync(path.join(dir, 'indexes.json'), 'utf8'));
  return indexes[name];
}

module.exports = { SKIP, index };
