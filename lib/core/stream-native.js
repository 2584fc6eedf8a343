'use strict';
// The stateful API's native module, loaded when the first decoder, encoder
// or stream is made rather than when the package is imported: an ES module
// import reads every export at once, and a program that only calls the
// three functions then never loads this module.
let module_ = null;

function streamNative() {
  if (module_ === null) module_ = require('./native.js').load('whatwg_transcode_stream');
  return module_;
}

module.exports = { streamNative };
