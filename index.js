'use strict';
// Loads the native addon and re-exports its three functions. The addon is
// taken from build/Release beside this file, or from the path in the
// environment variable WHATWG_TRANSCODE_ADDON (for example a sanitizer build).
const path = require('node:path');

const addonPath = process.env.WHATWG_TRANSCODE_ADDON
  ? path.resolve(process.env.WHATWG_TRANSCODE_ADDON)
  : path.join(__dirname, 'build', 'Release', 'whatwg_transcode.node');

const addon = require(addonPath);

module.exports = {
  encode: addon.encode,
  encodeWithBuffer: addon.encodeWithBuffer,
  decode: addon.decode,
};
