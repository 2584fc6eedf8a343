'use strict';
// The cases that a page or a worker converts with the WebAssembly build, and
// how a result is written down, so that it can be compared with the native
// module's.

// A text per encoding: characters of many scripts that the encoding can
// represent, and bytes of another encoding's text, which may not decode.
function expectedCases(native, names) {
  const pool = [...'Aa1 ~\\\u00a5\u203e\u00e9\u00fc\u00df\u20ac\u0416\u03a9\u05d0\u0639\u0e01\u65e5\u672c\u8a9e\u4e2d\u6587\u7e41\u9ad4\u3042\u30ab\uff76\ud55c\uad6d\uc5b4\u2460\ue000\ud83d\ude00'];
  return names.map((name) => {
    const label = name.toLowerCase();
    let text = '';
    for (const c of pool) {
      try {
        native.encode(c, label);
        text += c;
      } catch {
        // not in this encoding
      }
    }
    text = text.repeat(3);
    const bytes = label === 'replacement' ? Buffer.from('41', 'hex') : native.encode(text, label);
    const otherBytes = native.encode('\u65e5\u672c\u8a9e \uff76', 'shift_jis');
    return { label, text, bytes: bytes.toString('hex'), otherBytes: otherBytes.toString('hex') };
  });
}

function outcome(fn) {
  try {
    const value = fn();
    return value instanceof Uint8Array ? { bytes: Buffer.from(value).toString('hex') } : { value };
  } catch (error) {
    return { code: error.code, message: error.message };
  }
}

module.exports = { expectedCases, outcome };
