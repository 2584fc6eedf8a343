'use strict';
// detectEncoding(bytes, options): a guess at the encoding of unlabelled
// bytes, by the native detector. The guess is named as TextDecoder's
// `encoding` attribute names it, so it can be handed to any decoder.
const { streamNative } = require('./core/stream-native.js');
const { lowerNames } = require('./encodings.js');
const { typeError, describe, dictionary, bytesOf } = require('./core/webidl.js');

// The options as the native call takes them: flags and the hint.
function flagsAndHint(options) {
  const dict = dictionary(options, 'options');
  let flags = streamNative().protocol.detectEncoding.allowUtf8;
  let hint = '';
  if (dict !== undefined) {
    const { tld, allowUTF8 } = dict;
    if (tld !== undefined && tld !== null) {
      if (typeof tld !== 'string') {
        throw typeError(`The "options.tld" property must be of type string. Received ${describe(tld)}`, 'ERR_INVALID_ARG_TYPE');
      }
      hint = tld;
    }
    if (allowUTF8 !== undefined && !allowUTF8) flags = 0;
  }
  return { flags, hint };
}

function detectEncoding(bytes, options = undefined) {
  const input = bytesOf(bytes, 'bytes');
  const { flags, hint } = flagsAndHint(options);
  return lowerNames[streamNative().detectEncoding(input, flags, hint)];
}

// Every candidate with its confidence (0 to 1), best first.
detectEncoding.details = function details(bytes, options = undefined) {
  const input = bytesOf(bytes, 'bytes');
  const { flags, hint } = flagsAndHint(options);
  const native = streamNative();
  const flat = native.detectEncoding(input, flags | native.protocol.detectEncoding.details, hint);
  const result = [];
  for (let i = 0; i < flat.length; i += 2) result.push({ encoding: lowerNames[flat[i]], confidence: flat[i + 1] });
  return result;
};

module.exports = { detectEncoding };
