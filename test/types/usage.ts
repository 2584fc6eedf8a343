// Where users put the package's bytes: each line must compile under
// `tsc --strict` with the current and the previous major of @types/node.
import * as fs from 'node:fs';
import {
  encode,
  decode,
  encodeWithBuffer,
  TextDecoder,
  TextEncoder,
  LegacyTextEncoder,
  canonicalName,
  isSupported,
} from 'whatwg-transcode';

export async function uses(): Promise<void> {
  const sjis = encode('日本', 'shift_jis');
  const utf8 = encodeWithBuffer(sjis, 'shift_jis', 'utf-8');
  const legacy = new LegacyTextEncoder('euc-kr').encode('한');
  const standard = new TextEncoder().encode('a');

  const blob = new Blob([sjis, utf8, legacy, standard]);
  const response = new Response(encode('a', 'latin1'));
  const fromLegacy = new Response(legacy);
  const digests = await Promise.all([sjis, utf8, legacy].map((bytes) => crypto.subtle.digest('SHA-256', bytes)));
  fs.writeFileSync('out.txt', utf8);
  fs.writeFileSync('out.txt', legacy);
  const joined: Buffer = Buffer.concat([sjis, utf8, legacy]);
  const buffer: ArrayBuffer = sjis.buffer;

  const text: string = decode(joined, 'utf-8') + new TextDecoder('shift_jis').decode(sjis);
  const name: string | null = canonicalName('sjis');
  const known: boolean = isSupported(text);
  void [blob, response, fromLegacy, digests, buffer, name, known];
}
