'use strict';
// The table generator refuses index data that the converter's fast paths
// would decode or encode wrongly.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const generatorModule = pathToFileURL(path.join(__dirname, '..', '..', 'tools', 'tables', 'single-byte.mjs')).href;

// windows-1252 as the standard has it: bytes 0xA0-0xFF are U+00A0-U+00FF.
const WINDOWS_1252_LOW = [
  0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d,
  0x17d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a,
  0x153, 0x9d, 0x17e, 0x178,
];
const latin1Upper = Array.from({ length: 0x60 }, (_, i) => 0xa0 + i);
// Any index for the other encodings: one whose upper half is not Latin-1.
const other = Array.from({ length: 128 }, (_, i) => 0x400 + i);

async function generateWith(low) {
  const { default: generate } = await import(generatorModule);
  return generate({ readIndex: (name) => (name === 'windows-1252' ? [...low, ...latin1Upper] : other) });
}

test('a Latin-1 upper half with every byte 0x80-0x9F defined and none of them Latin-1 is accepted', async () => {
  const files = await generateWith(WINDOWS_1252_LOW);
  assert.ok(Object.keys(files).length > 0);
});

test('a Latin-1 upper half with an undefined or Latin-1 byte in 0x80-0x9F is refused', async () => {
  const cases = [
    [1, 0, /byte 0x81 has no code point/],
    [0x1f, 0xe9, /byte 0x9f is U\+00e9/],
  ];
  for (const [pointer, codePoint, message] of cases) {
    const low = [...WINDOWS_1252_LOW];
    low[pointer] = codePoint;
    await assert.rejects(generateWith(low), message);
  }
});
