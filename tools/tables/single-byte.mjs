// The 28 single-byte encodings: a decode table of 128 code points for the
// bytes 0x80-0xFF, and an encoder reverse map laid out as pages: the high
// byte of a code point picks a page, its low byte an entry, which is the byte
// (0x80-0xFF) or 0 where the code point has none. Where a code point occurs
// twice in an index the first pointer wins, as the index pointer rule says.
import { list } from './cpp.mjs';

// In the order of whatwg::EncodingId from Ibm866 to XMacCyrillic;
// ISO-8859-8-I shares the index of ISO-8859-8.
export const SINGLE_BYTE = [
  'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6', 'iso-8859-7',
  'iso-8859-8', 'iso-8859-8', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14', 'iso-8859-15',
  'iso-8859-16', 'koi8-r', 'koi8-u', 'macintosh', 'windows-874', 'windows-1250', 'windows-1251',
  'windows-1252', 'windows-1253', 'windows-1254', 'windows-1255', 'windows-1256', 'windows-1257',
  'windows-1258', 'x-mac-cyrillic',
];

export default function generate({ readIndex }) {
  const header = `#pragma once
#include <cstdint>

namespace whatwg::tables {

struct SingleByteIndex {
  // Code point of every byte (ASCII bytes are themselves); U+FFFD, which no
  // single-byte index holds, where the byte has none.
  char16_t decode[256];
  // Whether the bytes 0xA0..0xFF are the code points U+00A0..U+00FF.
  bool upper_is_latin1;
  // Encoder: page of each high byte of a code point below U+10000.
  uint8_t page[256];
  // pages[page][low byte]: the byte, or 0 where there is none (U+0000 is the
  // one code point that maps to 0). Page 0 is empty; page 1 is U+0000..U+00FF
  // and starts with ASCII.
  const uint8_t (*pages)[256];
  // The UTF-8 form of every byte's code point (U+FFFD where it has none):
  // its one to three bytes, then their number in the fourth.
  uint8_t utf8[256][4];
};

inline constexpr int kSingleByteCount = ${SINGLE_BYTE.length};
// In the order of EncodingId from Ibm866 to XMacCyrillic.
extern const SingleByteIndex single_byte[kSingleByteCount];

}  // namespace whatwg::tables
`;
  const pagesOut = [];
  const entries = [];
  SINGLE_BYTE.forEach((name, n) => {
    const index = readIndex(name);
    if (index.length !== 128) throw new Error(`${name}: expected 128 pointers, got ${index.length}`);
    const pageOf = new Array(256).fill(0);
    const pages = [new Array(256).fill(0), [...Array(128).keys(), ...new Array(128).fill(0)]];
    pageOf[0] = 1;
    index.forEach((cp, pointer) => {
      if (cp === 0) return;
      if (cp > 0xffff) throw new Error(`${name}: code point above U+FFFF`);
      const hi = cp >> 8;
      if (pageOf[hi] === 0) {
        pageOf[hi] = pages.length;
        pages.push(new Array(256).fill(0));
      }
      const page = pages[pageOf[hi]];
      if (page[cp & 0xff] === 0) page[cp & 0xff] = 0x80 + pointer;
    });
    pagesOut.push(`static const uint8_t kPages${n}[${pages.length}][256] = {\n${pages
      .map((p) => `  {\n${list(p, { hex: true, width: 2 })}\n  },`).join('\n')}\n};`);
    const all = [...Array(128).keys(), ...index.map((c) => (c === 0 ? 0xfffd : c))];
    if (index.includes(0xfffd)) throw new Error(`${name}: U+FFFD in the index`);
    const upperIsLatin1 = index.slice(0x20).every((c, i) => c === 0xa0 + i);
    if (upperIsLatin1) {
      // What the fast paths take for granted where the upper half is
      // Latin-1: the decoder, that every byte 0x80-0x9F has a code point
      // (nothing is malformed); the encoder, that U+00A0-U+00FF are the
      // bytes 0xA0-0xFF (no byte below 0xA0 has one of them first).
      index.slice(0, 0x20).forEach((cp, pointer) => {
        if (cp === 0) throw new Error(`${name}: upper half is Latin-1 but byte 0x${(0x80 + pointer).toString(16)} has no code point`);
        if (cp >= 0xa0 && cp <= 0xff) throw new Error(`${name}: upper half is Latin-1 but byte 0x${(0x80 + pointer).toString(16)} is U+00${cp.toString(16)}`);
      });
    }
    const utf8 = all.map((cp) => {
      const form = [...Buffer.from(String.fromCharCode(cp), 'utf8')];
      return `{${[...form, ...new Array(3 - form.length).fill(0), form.length].map((b) => `0x${b.toString(16).toUpperCase().padStart(2, '0')}`).join(', ')}}`;
    });
    const utf8Lines = [];
    for (let i = 0; i < utf8.length; i += 4) utf8Lines.push(`    ${utf8.slice(i, i + 4).join(', ')},`);
    entries.push(`  {  // ${name}\n   {\n${list(all, { hex: true, width: 4, perLine: 8 })}\n   },\n   ${upperIsLatin1},\n   {\n${list(pageOf)}\n   },\n   kPages${n},\n   {\n${utf8Lines.join('\n')}\n   }},`);
  });
  const source = `#include "encoding/single_byte_tables.h"

namespace whatwg::tables {

${pagesOut.join('\n\n')}

const SingleByteIndex single_byte[kSingleByteCount] = {
${entries.join('\n')}
};

}  // namespace whatwg::tables
`;
  return { 'single_byte_tables.h': header, 'single_byte_tables.cc': source };
}
