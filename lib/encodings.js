'use strict';
// Labels to encodings, in JavaScript: the classes resolve a label once, when
// they are constructed, and hand the native module the encoding's number
// (its place in labels.json, which is the standard's order and the
// converter's). labels.json is generated with the converter's label table
// by tools/generate-tables.mjs; do not edit it by hand.
const ENCODINGS = require('./labels.json');

const ids = new Map();
ENCODINGS.forEach((encoding, id) => {
  for (const label of encoding.labels) ids.set(label, id);
});

const UTF8 = ENCODINGS.findIndex((e) => e.name === 'UTF-8');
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

// What to use instead of a common name that is not a label: the encoding
// that decodes text in it the same way (or null) and a note that says how
// close it is. Looked up ASCII lower-cased, without '-', '_', '.' or spaces.
const SUGGESTIONS = require('./label-suggestions.json');

function suggestionFor(label) {
  const key = asciiLowercase(String(label)).replace(/[-_.\s]+/g, '');
  return key !== '//' && Object.prototype.hasOwnProperty.call(SUGGESTIONS, key) ? SUGGESTIONS[key] : null;
}

// The advice appended to a message about an unknown label ('' when there is
// none): ' Use "shift_jis": ...' or ': no encoding here ...'.
function suggestionText(label) {
  const s = suggestionFor(label);
  if (s === null) return '';
  return s.encoding === null ? `: ${s.note}` : `. Use "${s.encoding}": ${s.note}`;
}

// The RangeError of a label no encoding has (Node's message and code, and
// the suggestion for a common name).
function notSupported(label, why = '') {
  const error = new RangeError(`The "${label}" encoding is not supported${why || suggestionText(label)}`);
  error.code = 'ERR_ENCODING_NOT_SUPPORTED';
  return error;
}

// A label argument of a Node-style function: a string, or a TypeError that
// names the argument.
function labelArgument(label, name = 'label') {
  if (typeof label !== 'string') {
    const { describe, typeError } = require('./core/webidl.js');
    throw typeError(`The "${name}" argument must be of type string. Received ${describe(label)}`, 'ERR_INVALID_ARG_TYPE');
  }
  return label;
}

// The encoding's name as TextDecoder's `encoding` attribute spells it
// ('shift_jis' for 'sjis'), or null when no encoding has the label.
function canonicalName(label) {
  const id = getEncoding(labelArgument(label));
  return id === -1 ? null : lowerNames[id];
}

// Whether some encoding has the label (the replacement encoding's labels
// included: they decode, to a single U+FFFD).
function isSupported(label) {
  return getEncoding(labelArgument(label)) !== -1;
}

// The encoding's number for a label, or that RangeError.
function requireEncoding(label) {
  const id = getEncoding(label);
  if (id === -1) throw notSupported(label);
  return id;
}

module.exports = { labelArgument, canonicalName, isSupported, suggestionFor, suggestionText, notSupported, requireEncoding, ENCODINGS, UTF8, REPLACEMENT, UTF16BE, UTF16LE, ISO2022JP, getEncoding, nameOf, lowerNames };
