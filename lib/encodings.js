'use strict';
// Labels to encodings, in JavaScript: the classes resolve a label once, when
// they are constructed, and hand the native module the encoding's number
// (its place in labels.json, which is the standard's order and the
// converter's).
const ENCODINGS = require('./labels.json');

const ids = new Map();
ENCODINGS.forEach((encoding, id) => {
  for (const label of encoding.labels) ids.set(label, id);
});

const UTF8 = 0;
const REPLACEMENT = ENCODINGS.findIndex((e) => e.name === 'replacement');
const UTF16BE = ENCODINGS.findIndex((e) => e.name === 'UTF-16BE');
const UTF16LE = ENCODINGS.findIndex((e) => e.name === 'UTF-16LE');
const ISO2022JP = ENCODINGS.findIndex((e) => e.name === 'ISO-2022-JP');

// Only ASCII letters are folded: toLowerCase() would also fold, say, the
// Kelvin sign into "k" and make "\u212Aoi8-r" a label of KOI8-R.
function asciiLowercase(text) {
  return text.replace(/[A-Z]+/g, (run) => run.toLowerCase());
}

// https://encoding.spec.whatwg.org/#concept-encoding-get
// The encoding's number for a label (a string), or -1 when no encoding has
// that label.
function getEncoding(label) {
  let id = ids.get(label);
  if (id === undefined) {
    id = ids.get(asciiLowercase(label.replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, '')));
  }
  return id === undefined ? -1 : id;
}

function nameOf(id) {
  return ENCODINGS[id].name;
}

// The `encoding` attribute: the standard's name, ASCII lower-cased.
const lowerNames = ENCODINGS.map((e) => e.name.toLowerCase());

function isUnicode(id) {
  return id === UTF8 || id === UTF16BE || id === UTF16LE;
}

// The RangeError of a label no encoding has (Node's message and code).
function notSupported(label, why = '') {
  const error = new RangeError(`The "${label}" encoding is not supported${why}`);
  error.code = 'ERR_ENCODING_NOT_SUPPORTED';
  return error;
}

// The encoding's number for a label, or that RangeError.
function requireEncoding(label) {
  const id = getEncoding(label);
  if (id === -1) throw notSupported(label);
  return id;
}

module.exports = { notSupported, requireEncoding, ENCODINGS, UTF8, REPLACEMENT, UTF16BE, UTF16LE, ISO2022JP, getEncoding, nameOf, lowerNames, isUnicode };
