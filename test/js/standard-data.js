'use strict';
// The Encoding Standard's own data next to the checkout (../shared/whatwg),
// for tests that use its indexes and labels as the oracle; they skip when it is absent.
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

// encodings.json: [{ heading, encodings: [{ name, labels }] }], flattened
// into the encodings in the standard's order.
function encodings() {
  return JSON.parse(fs.readFileSync(path.join(dir, 'encodings.json'), 'utf8')).flatMap((group) => group.encodings);
}

module.exports = { SKIP, index, encodings };
