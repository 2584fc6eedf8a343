#!/usr/bin/env node
// Writes the seed corpora under fuzz/corpus/<target>/: for every encoding a
// few inputs in the layout its target reads (see the comment at the top of
// each fuzz/<target>_fuzzer.cc). Valid text is encoded with the peer
// implementation @kayahr/text-encoding; malformed sequences are written out
// by hand. Rerun after changing an input layout:
//
//   node fuzz/make-corpus.mjs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TextEncoder } from '@kayahr/text-encoding';

const here = path.dirname(fileURLToPath(import.meta.url));

// In the order of whatwg::EncodingId.
const ENCODINGS = [
  'UTF-8', 'IBM866', 'ISO-8859-2', 'ISO-8859-3', 'ISO-8859-4', 'ISO-8859-5', 'ISO-8859-6', 'ISO-8859-7',
  'ISO-8859-8', 'ISO-8859-8-I', 'ISO-8859-10', 'ISO-8859-13', 'ISO-8859-14', 'ISO-8859-15', 'ISO-8859-16',
  'KOI8-R', 'KOI8-U', 'macintosh', 'windows-874', 'windows-1250', 'windows-1251', 'windows-1252',
  'windows-1253', 'windows-1254', 'windows-1255', 'windows-1256', 'windows-1257', 'windows-1258',
  'x-mac-cyrillic', 'GBK', 'gb18030', 'Big5', 'EUC-JP', 'ISO-2022-JP', 'Shift_JIS', 'EUC-KR',
  'replacement', 'UTF-16BE', 'UTF-16LE', 'x-user-defined',
];
const id = (name) => ENCODINGS.indexOf(name);

// The byte that makes fuzz::pick_encoding (fuzz/common.h) choose an encoding.
const WEIGHTED = ['UTF-8', 'UTF-8', 'GBK', 'gb18030', 'Big5', 'EUC-JP', 'ISO-2022-JP', 'ISO-2022-JP',
  'Shift_JIS', 'EUC-KR', 'UTF-16BE', 'UTF-16LE', 'x-user-defined', 'replacement'];
function pickByte(name) {
  const k = WEIGHTED.indexOf(name);
  return k >= 0 ? k : 0xe0 + id(name) - 1;
}

const SAMPLES = [
  'Mixed: é Ω Ж ש ش ก ऄ 中 日 한 ｶ € \u0800 \uFFFD \uFFFF 😀 𝄞 \u{10FFFF}',
  'Grüße, café – naïve façade, 5 € © ® ±',
  'Zażółć gęślą jaźń; Příliš žluťoučký kůň úpěl ďábelské ódy',
  'Съешь же ещё этих мягких французских булок, да выпей чаю. Ґґ Єє Її',
  'Ξεσκεπάζω την ψυχοφθόρα βδελυγμία',
  'דג סקרן שט בים מאוכזב ולפתע מצא חברה',
  'صِف خَلقَ خَودِ كَمِثلِ الشَمسِ إِذ بَزَغَت',
  'เป็นมนุษย์สุดประเสริฐเลิศคุณค่า',
  'Tiếng Việt: Trăm năm trong cõi người ta',
  'Pijamalı hasta yağız şoföre çabucak güvendi',
  'Įlinkdama fechtuotojo špaga sublykčiojusi',
  'いろはにほへと ちりぬるを カタカナ ｶﾀｶﾅ 漢字 ￥ ‾ − ～ ①',
  '我能吞下玻璃而不伤身体。€ ￥ 〇 𠀀',
  '我能吞下玻璃而不傷身體。 ═ 十 卅',
  '다람쥐 헌 쳇바퀴에 타고파. 한국어',
  'Emoji 😀 𝄞 and ASCII ~\\',
];

// Handmade malformed (and edge) byte sequences per encoding.
const MALFORMED = {
  'UTF-8': ['C0 80 E0 80 80 ED A0 80 F4 90 80 80', 'F0 9F 98', 'C3', 'FF FE 41 80 42', 'EF BF BD E2 82'],
  'UTF-16LE': ['00 D8 61 00', '00 DC', '41 00 42', '3D D8 00 DE 3D D8', 'FD FF'],
  'UTF-16BE': ['D8 00 00 61', 'DC 00', '00 41 00', 'D8 3D DE 00 D8 3D', 'FF FD'],
  'Shift_JIS': ['81', '81 20 A0 80', 'F0 40 F9 FC', '85 40 EA A5 EB 40', 'FC FC 81 7F 81 39'],
  'EUC-JP': ['8E E0 8E', '8F A1', '8F A2 AF 8F A2 B7', 'A1 41 A1', 'A9 A1 8E A1 8E DF'],
  'ISO-2022-JP': [
    '1B 24 42 30 21 1B 28 42', '1B 28 4A 5C 7E 1B 28 42', '1B 28 49 31 5F 1B 28 42',
    '1B 24 42 1B 28 42', '1B 24', '1B', '0E 0F 41', '1B 24 42 30', '1B 24 40 21 21 1B 28 44',
  ],
  'EUC-KR': ['81 41', 'FE FE C8', '80 FF', 'C8 41 A1 A1 C8'],
  'Big5': ['88 62 88 64 88 A3 88 A5', '87 40 81 7F', 'A1', 'FE FE 80 FF', 'C6 A1 C7 FC F9 FE'],
  'gb18030': [
    '81 30 81 30', '84 31 A4 37 84 31 A4 38', 'E3 32 9A 35 E3 32 9A 36', '81 30 81', '81 30', '80 FF',
    'A3 A0 A6 D9 FE 59', '81 35 F4 37', '90 30 81 30', '81 30 41',
  ],
  GBK: ['80 A3 A0', '81 30 81 30', '84 31 A4 37', 'FE 39'],
  'x-user-defined': ['80 FF 41 7F'],
  replacement: ['41', ''],
};
for (const name of ENCODINGS.slice(1, 29)) MALFORMED[name] = [[...Array(128).keys()].map((i) => (0x80 + i).toString(16)).join(' ')];

const bytes = (hex) => (hex.trim() === '' ? [] : hex.trim().split(/\s+/).map((b) => parseInt(b, 16)));

function utf16(text, bigEndian) {
  const out = [];
  for (let i = 0; i < text.length; ++i) {
    const u = text.charCodeAt(i);
    out.push(...(bigEndian ? [u >> 8, u & 0xff] : [u & 0xff, u >> 8]));
  }
  return out;
}

// The samples the encoding can represent, encoded.
function encodedSamples(name) {
  if (name === 'UTF-16BE' || name === 'UTF-16LE') return SAMPLES.slice(0, 3).map((s) => utf16(s, name === 'UTF-16BE'));
  if (name === 'replacement') return [];
  if (name === 'x-user-defined') return [[0x41, 0x80, 0xc0, 0xff]];
  const out = [];
  const encoder = new TextEncoder(name.toLowerCase());
  for (const s of SAMPLES) {
    try {
      out.push([...encoder.encode(s)]);
    } catch {
      // not representable: try the part before the first unmappable word
      const words = s.split(' ');
      const ok = [];
      for (const w of words) {
        try {
          encoder.encode(w);
          ok.push(w);
        } catch {
          // skip the word
        }
      }
      if (ok.length >= 2) out.push([...encoder.encode(ok.join(' '))]);
    }
  }
  return out.filter((b) => b.some((x) => x >= 0x80 || x === 0x1b)).slice(0, 3);
}

function units(text) {
  const out = [];
  for (let i = 0; i < text.length; ++i) out.push(text.charCodeAt(i) & 0xff, text.charCodeAt(i) >> 8);
  return out;
}

function fileName(name) {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-');
}

const corpus = { decode: {}, encode: {}, operations: {} };

ENCODINGS.forEach((name, i) => {
  const tag = fileName(name);
  // decode: [encoding][knob1][knob2] bytes
  encodedSamples(name).forEach((b, k) => {
    corpus.decode[`${tag}-text-${k}`] = [pickByte(name), 8 * k + 3, 17 * k + 5, ...b];
  });
  (MALFORMED[name] || []).forEach((hex, k) => {
    corpus.decode[`${tag}-malformed-${k}`] = [pickByte(name), 8 * k + 2, 13 * k + 1, ...bytes(hex)];
  });
  // encode: [encoding][mode] text
  const mixed = `${SAMPLES[(i * 7) % SAMPLES.length]} \ud800 ${SAMPLES[(i * 3 + 1) % SAMPLES.length]} \udfff`;
  corpus.encode[`${tag}-utf16`] = [pickByte(name), 1, ...units(mixed)];
  corpus.encode[`${tag}-latin1`] = [pickByte(name), 0, ...Buffer.from('Latin-1: ÀÉÎõü ¥ © ÿ \x0e\x1b &#38;', 'latin1')];
  corpus.encode[`${tag}-mappable`] = [pickByte(name), 2, ...Array.from({ length: 48 }, (_, k) => (k * 97 + i * 13) & 0xff)];
  corpus.encode[`${tag}-code-points`] = [pickByte(name), 3, 0x00, 0xd8, 0x00, 0x3d, 0xf6, 0x01, 0x41, 0x00, 0x00, 0xa5, 0x00, 0x00];
});

// operations: [operation] label... payload; a label is [1][encoding][case flips (2)][around]
// (an encoding's name), [2][length] raw bytes, or [0][label index (2)][case flips (2)][around].
const nameLabel = (i, flips = 0, around = 0, spaces = []) => [1, i, flips & 0xff, flips >> 8, around, ...spaces];
const rawLabel = (s) => [2, s.length, ...Buffer.from(s, 'latin1')];
const sample = (name, k = 0) => encodedSamples(name)[k] || [0x41];
const ops = corpus.operations;
ops['decode-utf8-bom'] = [0, ...nameLabel(id('windows-1252'), 0x5a5a, 0x05, [4, 0]), 0xef, 0xbb, 0xbf, ...sample('UTF-8')];
ops['decode-utf16le-bom'] = [0, ...rawLabel(' Shift_JIS\t'), 0xff, 0xfe, ...utf16('日本', false)];
ops['decode-sjis'] = [0, ...nameLabel(id('Shift_JIS'), 0x0003), ...sample('Shift_JIS', 1)];
ops['decode-iso2022jp'] = [0, ...nameLabel(id('ISO-2022-JP'), 0x0100, 0x11, [4]), ...sample('ISO-2022-JP', 1)];
ops['decode-bad-label'] = [0, ...rawLabel('utf-8\u000b'), 0x41];
ops['decode-malformed'] = [0, ...nameLabel(id('EUC-KR')), 0x81, 0x41, 0xc8];
ops['encode-gb18030'] = [1, ...nameLabel(id('gb18030'), 0xffff), ...units('中文 € 𠀀 \ue5e5')];
ops['encode-big5'] = [1, ...rawLabel('BIG5-HKSCS'), ...units('我能吞下玻璃')];
ops['encode-lone'] = [1, ...nameLabel(id('windows-1252')), ...units('a\ud800b')];
ops['encode-utf16-label'] = [1, ...rawLabel('utf-16'), ...units('x😀')];
ops['encode-unmappable'] = [1, ...nameLabel(id('KOI8-U')), ...units('Ґ中')];
ops['ewb-sjis-eucjp'] = [2, ...nameLabel(id('Shift_JIS')), ...nameLabel(id('EUC-JP'), 0x0f0f), ...sample('Shift_JIS', 0)];
ops['ewb-gbk-big5'] = [2, ...nameLabel(id('GBK')), ...rawLabel('big5'), ...sample('GBK', 0)];
ops['ewb-same'] = [2, ...rawLabel('utf8'), ...rawLabel('unicode-1-1-utf-8'), 0xff, 0x41];
ops['ewb-utf16-to-1251'] = [2, ...rawLabel('utf-16be'), ...nameLabel(id('windows-1251')), ...utf16('Привет', true)];
ops['ewb-replacement'] = [2, ...rawLabel('iso-2022-kr'), ...rawLabel('utf-8'), 0x41];
ops['ewb-to-iso2022jp'] = [2, ...nameLabel(id('EUC-JP')), ...nameLabel(id('ISO-2022-JP')), ...sample('EUC-JP', 0)];

for (const [target, files] of Object.entries(corpus)) {
  const dir = path.join(here, 'corpus', target);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), Buffer.from(content));
}
