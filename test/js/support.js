'use strict';
// Shared by the JavaScript tests: the module under test and small helpers.
const assert = require('node:assert/strict');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const transcode = require(root);
// The shared object index.js loads.
const addonPath = process.env.WHATWG_TRANSCODE_ADDON
  ? path.resolve(process.env.WHATWG_TRANSCODE_ADDON)
  : path.join(root, 'build', 'Release', 'whatwg_transcode.node');

// Bytes from hexadecimal with optional spaces: hex('EF BB BF').
function hex(text) {
  return Buffer.from(text.replace(/\s+/g, ''), 'hex');
}

// Asserts that fn throws a plain Error (not a subclass) with this code and
// message; returns the error for further checks.
function throwsError(fn, code, message) {
  let caught;
  assert.throws(fn, (err) => {
    caught = err;
    assert.equal(Object.getPrototypeOf(err), Error.prototype, `not a plain Error: ${err}`);
    assert.equal(err.code, code);
    assert.equal(err.message, message);
    return true;
  });
  return caught;
}

// The message for an argument that is not a string, given its rendering.
function notAString(rendering) {
  return `Failed to convert JavaScript value \`${rendering}\` into std::string`;
}

// Runs `chunks` through a stream and collects what comes out.
async function runStream(stream, chunks) {
  const { Readable, Writable } = require('node:stream');
  const { pipeline } = require('node:stream/promises');
  const out = [];
  await pipeline(Readable.from(chunks, { objectMode: true }), stream, new Writable({
    objectMode: true,
    write(chunk, _encoding, callback) { out.push(chunk); callback(); },
  }));
  return out;
}

// The input (bytes or a string) cut at `cuts`, ascending; equal cuts give
// empty pieces.
function pieces(input, cuts) {
  const out = [];
  let at = 0;
  for (const cut of [...cuts, input.length]) { out.push(input.slice(at, cut)); at = cut; }
  return out;
}

module.exports = { root, addonPath, transcode, hex, throwsError, notAString, runStream, pieces };
