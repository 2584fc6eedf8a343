// The East Asian indexes: jis0208, jis0212, ISO-2022-JP katakana, EUC-KR,
// gb18030 (with its ranges) and Big5.
//
// Decoders get dense tables of UTF-16 code units indexed by pointer, each as
// long as the largest pointer its byte sequences can form, so that no decoder
// needs a bounds check; 0 stands for "no code point".
//
// Encoders get byte maps: code point -> the bytes the encoder writes, as a
// two-level page table over the BMP (the code point's high bits pick a page,
// its low bits an entry; identical pages are stored once). Each encoder's
// rules are applied here, so that an encoder only looks its code point up:
//   - the index pointer (the first pointer of a code point) for EUC-JP,
//     EUC-KR and gb18030; the index Shift_JIS pointer (jis0208 without
//     pointers 8272-8835); the index Big5 pointer (Big5 from pointer
//     (0xA1 - 0x81) * 157 on, the last pointer for six code points), whose
//     few encodable code points above the BMP are a sorted list;
//   - the code points an encoder writes before it consults the index
//     (U+00A5, U+203E, half-width katakana, U+0080 in Shift_JIS) and U+2212,
//     which both Japanese encoders write as U+FF0D;
//   - gb18030's encoder-only table of 18 Private Use code points over the
//     index, and U+E5E5 left out.
import { list } from './cpp.mjs';

// Largest pointer + 1 that any decoder can form from bytes, per index.
const DECODE_SIZE = {
  jis0208: 11280, // Shift_JIS: (0xFC - 0xC1) * 188 + 0xFC - 0x41
  jis0212: 8836, // EUC-JP: (0xFE - 0xA1) * 94 + 0xFE - 0xA1
  'euc-kr': 23940, // (0xFE - 0x81) * 190 + 0xFE - 0x41
  gb18030: 23940, // (0xFE - 0x81) * 190 + 0xFE - 0x41
  big5: 19782, // (0xFE - 0x81) * 157 + 0xFE - 0x62
};

// https://encoding.spec.whatwg.org/#gb18030-encoder (the table of step 5)
const GB18030_ENCODER_TABLE = [
  [0xe78d, 0xa6, 0xd9], [0xe78e, 0xa6, 0xda], [0xe78f, 0xa6, 0xdb], [0xe790, 0xa6, 0xdc],
  [0xe791, 0xa6, 0xdd], [0xe792, 0xa6, 0xde], [0xe793, 0xa6, 0xdf], [0xe794, 0xa6, 0xec],
  [0xe795, 0xa6, 0xed], [0xe796, 0xa6, 0xf3], [0xe81e, 0xfe, 0x59], [0xe826, 0xfe, 0x61],
  [0xe82b, 0xfe, 0x66], [0xe82c, 0xfe, 0x67], [0xe832, 0xfe, 0x6d], [0xe843, 0xfe, 0x7e],
  [0xe854, 0xfe, 0x90], [0xe864, 0xfe, 0xa0],
];

// https://encoding.spec.whatwg.org/#index-big5-pointer
const BIG5_FIRST_ENCODED = (0xa1 - 0x81) * 157;
const BIG5_LAST_POINTER = [0x2550, 0x255e, 0x2561, 0x256a, 0x5341, 0x5345];
// https://encoding.spec.whatwg.org/#big5-decoder (two code points each)
const BIG5_PAIRS = { 1133: [0x00ca, 0x0304], 1135: [0x00ca, 0x030c], 1164: [0x00ea, 0x0304], 1166: [0x00ea, 0x030c] };

// https://encoding.spec.whatwg.org/#index-shift_jis-pointer
const SHIFT_JIS_EXCLUDED_FIRST = 8272;
const SHIFT_JIS_EXCLUDED_LAST = 8835;

function fail(message) {
  throw new Error(`cjk tables: ${message}`);
}

function hex(v, width) {
  return `0x${v.toString(16).toUpperCase().padStart(width, '0')}`;
}

// A dense decode table of `size` UTF-16 units from an index of BMP code points.
function decodeTable(name, index, size) {
  if (index.length > size && index.slice(size).some((c) => c !== 0)) {
    fail(`${name} has pointers at or above ${size}`);
  }
  const table = new Array(size).fill(0);
  index.forEach((cp, pointer) => {
    if (cp === 0 || pointer >= size) return;
    if (cp > 0xffff) fail(`${name}: U+${cp.toString(16)} at pointer ${pointer} is outside the BMP`);
    if (cp >= 0xd800 && cp <= 0xdfff) fail(`${name}: surrogate at pointer ${pointer}`);
    table[pointer] = cp;
  });
  return table;
}

// Code point -> the first pointer of each code point (the index pointer),
// BMP code points only, over the pointers `skip` does not reject.
function firstPointers(index, { skip = () => false } = {}) {
  const map = new Map();
  index.forEach((cp, pointer) => {
    if (cp === 0 || cp > 0xffff || skip(pointer)) return;
    if (!map.has(cp)) map.set(cp, pointer);
  });
  return map;
}

// Lays out a map of BMP code points -> bytes as pages of 2^shift entries,
// choosing the shift that stores it in the fewest bytes.
function byteMap(name, map) {
  let best = null;
  for (let shift = 4; shift <= 8; ++shift) {
    const size = 1 << shift;
    const pageOf = [];
    const pages = [];
    const seen = new Map();
    for (let hi = 0; hi < 0x10000 >> shift; ++hi) {
      const page = new Array(size);
      for (let lo = 0; lo < size; ++lo) page[lo] = map.get((hi << shift) | lo) || 0;
      const key = page.join(',');
      if (!seen.has(key)) {
        seen.set(key, pages.length);
        pages.push(page);
      }
      pageOf.push(seen.get(key));
    }
    const numberType = pages.length <= 256 ? 'uint8_t' : 'uint16_t';
    const bytes = pageOf.length * (numberType === 'uint8_t' ? 1 : 2) + pages.length * size * 2;
    if (best === null || bytes < best.bytes) best = { name, shift, pageOf, pages, numberType, bytes };
  }
  return best;
}

function emitByteMap(m) {
  const type = `ByteMap<${m.shift}, ${m.pages.length}, ${m.numberType}>`;
  const decl = `// ${m.bytes} bytes\nextern const ${type} ${m.name};`;
  const pages = m.pages.map((p) => `   {\n${list(p, { hex: true, width: 4, perLine: 16 })}\n   },`).join('\n');
  const def = `const ${type} ${m.name} = {\n  {\n${list(m.pageOf, { perLine: 16 })}\n  },\n  {\n${pages}\n  },\n};`;
  return { decl, def };
}

function emitArray(type, name, values, { hexWidth = 4, perLine = 16 } = {}) {
  const bytes = values.length * (type === 'char16_t' || type === 'uint16_t' ? 2 : 4);
  return {
    bytes,
    decl: `// ${bytes} bytes\nextern const ${type} ${name}[${values.length}];`,
    def: `const ${type} ${name}[${values.length}] = {\n${list(values, { hex: true, width: hexWidth, perLine })}\n};`,
  };
}

export default function generate({ readIndex }) {
  const jis0208 = readIndex('jis0208');
  const jis0212 = readIndex('jis0212');
  const katakana = readIndex('iso-2022-jp-katakana');
  const eucKr = readIndex('euc-kr');
  const gb18030 = readIndex('gb18030');
  const ranges = readIndex('gb18030.ranges');
  const big5 = readIndex('big5');

  const decls = [];
  const defs = [];
  const add = ({ decl, def }) => {
    decls.push(decl);
    defs.push(def);
  };

  // --- Decode tables -------------------------------------------------------
  add(emitArray('char16_t', 'jis0208', decodeTable('jis0208', jis0208, DECODE_SIZE.jis0208)));
  add(emitArray('char16_t', 'jis0212', decodeTable('jis0212', jis0212, DECODE_SIZE.jis0212)));
  add(emitArray('char16_t', 'euc_kr', decodeTable('euc-kr', eucKr, DECODE_SIZE['euc-kr'])));
  add(emitArray('char16_t', 'gb18030', decodeTable('gb18030', gb18030, DECODE_SIZE.gb18030)));

  if (katakana.length !== 63) fail(`iso-2022-jp-katakana has ${katakana.length} pointers, expected 63`);
  add(emitArray('char16_t', 'iso_2022_jp_katakana', decodeTable('katakana', katakana, 63)));

  // Big5: code points outside the BMP, and the four pointers that decode to
  // two code points, become pairs of UTF-16 units; the decode table holds
  // 0xD800 + the pair's number for them (no entry of the index is a
  // surrogate, so the two cannot be confused).
  const big5Decode = new Array(DECODE_SIZE.big5).fill(0);
  const big5Pairs = [];
  if (big5.length > DECODE_SIZE.big5 && big5.slice(DECODE_SIZE.big5).some((c) => c !== 0)) {
    fail('big5 has pointers beyond its byte sequences');
  }
  for (let pointer = 0; pointer < DECODE_SIZE.big5; ++pointer) {
    const cp = big5[pointer] || 0;
    if (cp >= 0xd800 && cp <= 0xdfff) fail(`big5: surrogate at pointer ${pointer}`);
    let pair = null;
    if (BIG5_PAIRS[pointer]) pair = BIG5_PAIRS[pointer];
    else if (cp > 0xffff) pair = [0xd800 + ((cp - 0x10000) >> 10), 0xdc00 + ((cp - 0x10000) & 0x3ff)];
    if (pair) {
      big5Decode[pointer] = 0xd800 + big5Pairs.length;
      big5Pairs.push(pair);
    } else {
      big5Decode[pointer] = cp;
    }
  }
  if (big5Pairs.length > 0x800) fail('big5 has more pairs than the surrogate range can number');
  add(emitArray('char16_t', 'big5', big5Decode));
  add({
    decl: `// ${big5Pairs.length * 4} bytes\nextern const char16_t big5_pairs[${big5Pairs.length}][2];`,
    def: `const char16_t big5_pairs[${big5Pairs.length}][2] = {\n${big5Pairs
      .map(([a, b]) => `    {${hex(a, 4)}, ${hex(b, 4)}},`).join('\n')}\n};`,
  });

  // gb18030 ranges: [pointer, code point] pairs, ascending in both.
  if (!Array.isArray(ranges) || ranges.length === 0) fail('gb18030 ranges missing');
  for (let i = 1; i < ranges.length; ++i) {
    if (!(ranges[i][0] > ranges[i - 1][0] && ranges[i][1] > ranges[i - 1][1])) {
      fail(`gb18030 ranges not ascending at ${i}`);
    }
  }
  if (ranges[0][0] !== 0) fail('gb18030 ranges do not start at pointer 0');
  const rangesBytes = ranges.length * 8;
  add({
    decl: `// ${rangesBytes} bytes\ninline constexpr size_t kGb18030RangeCount = ${ranges.length};\nextern const Gb18030Range gb18030_ranges[kGb18030RangeCount];`,
    def: `const Gb18030Range gb18030_ranges[kGb18030RangeCount] = {\n${ranges
      .map(([p, c]) => `    {${p}, ${hex(c, 4)}},`).join('\n')}\n};`,
  });

  // --- Encoder maps --------------------------------------------------------
  // Each holds the bytes an encoder writes for a BMP code point: two bytes as
  // (first << 8) | second, one byte as itself, 0 for none.
  const pair = (first, second) => (first << 8) | second;
  const withoutAscii = (map) => {
    for (const cp of map.keys()) if (cp < 0x80) map.delete(cp);
    return map;
  };

  // EUC-JP (https://encoding.spec.whatwg.org/#euc-jp-encoder): steps 3 to 6,
  // then the index pointer in jis0208, which is below 8836 for every code
  // point. ISO-2022-JP writes the same pairs less 0x8080, and handles
  // U+00A5, U+203E and U+FF61-U+FF9F itself before it looks a code point up.
  const jisFirst = firstPointers(jis0208);
  for (const p of jisFirst.values()) if (p >= 8836) fail(`jis0208 index pointer ${p} is not below 8836`);
  if (!jisFirst.has(0xff0d)) fail('jis0208 lacks U+FF0D');
  const eucJp = withoutAscii(new Map([...jisFirst].map(([cp, p]) => [cp, pair(p / 94 + 0xa1 | 0, (p % 94) + 0xa1)])));
  eucJp.set(0xa5, 0x5c);
  eucJp.set(0x203e, 0x7e);
  for (let cp = 0xff61; cp <= 0xff9f; ++cp) eucJp.set(cp, pair(0x8e, cp - 0xff61 + 0xa1));
  eucJp.set(0x2212, eucJp.get(0xff0d));
  add(emitByteMap(byteMap('euc_jp_encode', eucJp)));

  // Shift_JIS (https://encoding.spec.whatwg.org/#shift_jis-encoder): steps 2
  // to 6, then the index Shift_JIS pointer.
  const shiftJisPointer = firstPointers(jis0208, {
    skip: (p) => p >= SHIFT_JIS_EXCLUDED_FIRST && p <= SHIFT_JIS_EXCLUDED_LAST,
  });
  const shiftJis = withoutAscii(new Map([...shiftJisPointer].map(([cp, p]) => {
    const leading = p / 188 | 0;
    const trailing = p % 188;
    return [cp, pair(leading + (leading < 0x1f ? 0x81 : 0xc1), trailing + (trailing < 0x3f ? 0x40 : 0x41))];
  })));
  shiftJis.set(0x80, 0x80);
  shiftJis.set(0xa5, 0x5c);
  shiftJis.set(0x203e, 0x7e);
  for (let cp = 0xff61; cp <= 0xff9f; ++cp) shiftJis.set(cp, cp - 0xff61 + 0xa1);
  shiftJis.set(0x2212, shiftJis.get(0xff0d));
  add(emitByteMap(byteMap('shift_jis_encode', shiftJis)));

  // EUC-KR: the index pointer.
  const kr = withoutAscii(new Map([...firstPointers(eucKr)].map(([cp, p]) => [cp, pair(p / 190 + 0x81 | 0, (p % 190) + 0x41)])));
  add(emitByteMap(byteMap('euc_kr_encode', kr)));

  // gb18030 and GBK: steps 3, 5 and 6 (U+E5E5 left out, the table of step 5
  // over the index pointer). GBK's U+20AC (step 4) is the encoder's own.
  const gbBytes = (p) => {
    const trailing = p % 190;
    return pair(p / 190 + 0x81 | 0, trailing + (trailing < 0x3f ? 0x40 : 0x41));
  };
  const gb = withoutAscii(new Map([...firstPointers(gb18030)].map(([cp, p]) => [cp, gbBytes(p)])));
  gb.delete(0xe5e5);
  for (const [cp, lead, trail] of GB18030_ENCODER_TABLE) gb.set(cp, pair(lead, trail));
  add(emitByteMap(byteMap('gb18030_encode', gb)));

  // Big5: the index Big5 pointer; code points above the BMP in a sorted list.
  const big5Bytes = (p) => {
    const trailing = p % 157;
    return pair(p / 157 + 0x81 | 0, trailing + (trailing < 0x3f ? 0x40 : 0x62));
  };
  const b5 = new Map();
  const b5Astral = new Map();
  big5.forEach((cp, pointer) => {
    if (cp === 0 || pointer < BIG5_FIRST_ENCODED || cp < 0x80) return;
    const target = cp > 0xffff ? b5Astral : b5;
    if (!target.has(cp) || BIG5_LAST_POINTER.includes(cp)) target.set(cp, pointer);
  });
  add(emitByteMap(byteMap('big5_encode', new Map([...b5].map(([cp, p]) => [cp, big5Bytes(p)])))));
  const astral = [...b5Astral.entries()].sort((x, y) => x[0] - y[0]);
  add({
    decl: `// ${astral.length * 8} bytes\ninline constexpr size_t kBig5AstralCount = ${astral.length};\n` +
      'extern const Big5Astral big5_astral_encode[kBig5AstralCount];',
    def: `const Big5Astral big5_astral_encode[kBig5AstralCount] = {\n${astral
      .map(([cp, p]) => `    {${hex(cp, 5)}, ${hex(big5Bytes(p), 4)}},`).join('\n')}\n};`,
  });

  const header = `#pragma once
#include <cstddef>
#include <cstdint>

namespace whatwg::tables {

// Decode tables: the code point of each pointer, 0 where the index has none.
// Each is as long as the largest pointer its decoders can form.
//
// big5: a value 0xD800 + k stands for the two UTF-16 units big5_pairs[k]
// (a code point above the BMP, or one of the four pointers that decode to two
// code points).

// gb18030 ranges: the first pointer of each range and its code point.
struct Gb18030Range {
  uint32_t pointer;
  uint32_t code_point;
};

// Encoder maps: the bytes an encoder writes for a BMP code point, two as
// (first << 8) | second, one as itself, 0 where it has none. Two loads: a
// page number, then the entry.
template <unsigned Shift, size_t PageCount, class PageNumber>
struct ByteMap {
  PageNumber page[0x10000 >> Shift];
  uint16_t bytes[PageCount][1u << Shift];

  uint16_t operator()(char32_t cp) const noexcept {
    if (cp >= 0x10000) return 0;
    return bytes[page[cp >> Shift]][cp & ((1u << Shift) - 1)];
  }
};

// Big5's encodable code points above the BMP, ascending, with their bytes.
struct Big5Astral {
  uint32_t code_point;
  uint32_t bytes;
};

${decls.join('\n\n')}

}  // namespace whatwg::tables
`;
  const source = `#include "encoding/cjk_tables.h"

namespace whatwg::tables {

${defs.join('\n\n')}

}  // namespace whatwg::tables
`;
  return { 'cjk_tables.h': header, 'cjk_tables.cc': source };
}
