'use strict';
// Loads the native addon (see lib/native.js for where it is looked for) and
// re-exports its three functions.
const addon = require('./lib/native.js').load('whatwg_transcode');

module.exports = {
  encode: addon.encode,
  encodeWithBuffer: addon.encodeWithBuffer,
  decode: addon.decode,
};
