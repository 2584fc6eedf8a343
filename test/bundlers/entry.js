// A web application's use of the package, bundled by each bundler under
// test: encodes and decodes with the core functions and the stateful API,
// and reports what it got.
import transcode, { encode, decode, encodeWithBuffer, TextDecoder, LegacyTextEncoder } from 'whatwg-transcode';

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
const results = {
  implementation: transcode.implementation,
  sjis: hex(encode('\u65e5\u672c\u8a9e', 'shift_jis')),
  gbk: decode(Uint8Array.from([0xd6, 0xd0, 0xce, 0xc4]), 'gbk'),
  big5ToUtf8: hex(encodeWithBuffer(Uint8Array.from([0xa4, 0xa4]), 'big5', 'utf-8')),
  decoder: new TextDecoder('euc-kr').decode(Uint8Array.from([0xc7, 0xd1])),
  encoder: hex(new LegacyTextEncoder('windows-1252').encode('\u20ac')),
};
try {
  encode('\u00e9', 'shift_jis');
} catch (error) {
  results.error = `${error.code}: ${error.message}`;
}
globalThis.reportResults(results);
