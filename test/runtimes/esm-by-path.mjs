// The package imported by path from a checkout, as an ES module, the way
// `deno run ./program.mjs` in a clone does it; run with only the permissions
// the addon needs. Prints what a few calls return, for tools/test-runtimes.js
// to compare.
import transcode, { encode, decode, TextDecoder, createTranscodeStream, canonicalName } from '../../index.mjs';

const out = [
  Array.from(encode('日本', 'shift_jis')),
  decode(new Uint8Array([0xe9]), 'latin1'),
  new TextDecoder('sjis').decode(new Uint8Array([0x93, 0xfa])),
  canonicalName('SJIS'),
  typeof createTranscodeStream,
  transcode.encode === encode,
];
console.log(JSON.stringify(out));
