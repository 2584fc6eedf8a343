#!/usr/bin/env node
// Generates the encoding detector's language models as C++ source from text
// in pinned registry packages: CLDR's emoji annotations and display names
// (cldr-annotations-full, cldr-localenames-full) and its exemplar characters
// (cldr-misc-full). One entry in ten of each language is kept out of the
// models, for evaluation (see corpus() below and bench/detect.js).
//
//   node tools/generate-detect-model.mjs --out <dir>
//
// Two kinds of model come out:
// - for alphabetic languages, a score for each pair of letter classes that
//   holds a non-ASCII character (the detector sees only those: pairs of ASCII
//   bytes read the same in every candidate), with the language's letters in
//   both cases, so the detector can map each byte of each encoding to a class;
// - for Chinese, Japanese and Korean, a score per character over the ranges
//   where their text lives.
// Scores are log-likelihoods against a flat background, in eighths of a nat.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'package.json'));

// The language groups of the alphabetic models: the CLDR locales whose text
// a group's model learns from (each locale weighing the same), the group's
// script and the single-byte encodings its text is written in, most common
// first (kept only where the encoding holds nearly all of the letters).
export const GROUPS = [
  { name: 'western', script: 'latin', locales: ['de', 'fr', 'es', 'it', 'pt', 'nl', 'sv', 'da', 'nb', 'fi', 'is', 'ca', 'et'],
    encodings: ['windows-1252', 'iso-8859-15'] },
  { name: 'central', script: 'latin', locales: ['cs', 'sk', 'pl', 'hu', 'hr', 'sl', 'ro'],
    encodings: ['windows-1250', 'iso-8859-2', 'iso-8859-16'] },
  { name: 'baltic', script: 'latin', locales: ['lt', 'lv', 'et'], encodings: ['windows-1257', 'iso-8859-13', 'iso-8859-4'] },
  { name: 'turkish', script: 'latin', locales: ['tr'], encodings: ['windows-1254'] },
  { name: 'vietnamese', script: 'latin', locales: ['vi'], encodings: ['windows-1258'] },
  { name: 'cyrillic', script: 'cyrillic', locales: ['ru', 'uk', 'bg', 'be', 'sr', 'mk'],
    encodings: ['windows-1251', 'koi8-u', 'koi8-r', 'ibm866', 'iso-8859-5', 'x-mac-cyrillic'] },
  { name: 'greek', script: 'greek', locales: ['el'], encodings: ['windows-1253', 'iso-8859-7'] },
  { name: 'hebrew', script: 'hebrew', locales: ['he'], encodings: ['windows-1255', 'iso-8859-8'] },
  { name: 'arabic', script: 'arabic', locales: ['ar', 'fa', 'ur'], encodings: ['windows-1256', 'iso-8859-6'] },
  { name: 'thai', script: 'thai', locales: ['th'], encodings: ['windows-874'] },
];
export const CJK_LANGUAGES = ['ja', 'zh', 'zh-Hant', 'ko'];

// Where each language's CLDR data lives when the locale itself has none.
const ALIASES = { nb: ['nb', 'no'] };

function dataDir(pkg) {
  return path.dirname(require.resolve(`${pkg}/package.json`));
}

function readJson(file) {
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : null;
}

// The language's text as a list of entries (phrases): emoji names and
// keywords, then the names of languages, scripts and territories.
function entries(locale) {
  const out = [];
  for (const loc of ALIASES[locale] || [locale]) {
    const annotations = readJson(path.join(dataDir('cldr-annotations-full'), 'annotations', loc, 'annotations.json'));
    if (annotations) {
      for (const v of Object.values(annotations.annotations.annotations)) {
        if (v.tts) out.push(v.tts.join(' '));
        if (v.default) out.push(v.default.join(', '));
      }
    }
    const names = path.join(dataDir('cldr-localenames-full'), 'main', loc);
    for (const file of ['languages', 'territories', 'scripts', 'variants']) {
      const json = readJson(path.join(names, `${file}.json`));
      if (!json) continue;
      const table = json.main[loc].localeDisplayNames[file];
      for (const v of Object.values(table)) if (typeof v === 'string') out.push(v);
    }
    if (out.length) break;
  }
  if (!out.length) throw new Error(`no CLDR text for ${locale}`);
  return out;
}

// The language's text split into what the models learn from and what is
// kept for evaluation (every tenth entry), each as one string of sentences.
export function corpus(locale) {
  const all = entries(locale);
  const train = [];
  const heldOut = [];
  all.forEach((e, i) => (i % 10 === 3 ? heldOut : train).push(e));
  return { train: train.join('. '), heldOut: heldOut.join('. ') };
}

// The code points of a single-byte encoding by byte, from the index data the
// converter's tables come from.
const indexDir = path.join(path.dirname(require.resolve('@kayahr/text-encoding')), '..', '..', 'data');
export function singleByteIndex(name) {
  for (const file of [`${name}.cp.js`, `${name}.cp.json`]) {
    const p = path.join(indexDir, file);
    if (!fs.existsSync(p)) continue;
    const index = JSON.parse(fs.readFileSync(p, 'utf8').replace(/^\s*export\s+default\s+/, '').replace(/;\s*$/, ''));
    const bytes = new Map();
    for (let b = 0; b < 0x80; b++) bytes.set(b, b);
    index.forEach((cp, pointer) => {
      if (cp) bytes.set(cp, pointer + 0x80);
    });
    return bytes; // code point → byte
  }
  throw new Error(`index ${name} not found`);
}

// Vietnamese text as windows-1258 writes it: each letter precomposed where
// the encoding has the precomposed form, else a base letter and its marks.
export function toWindows1258Form(text) {
  const map = singleByteIndex('windows-1258');
  let out = '';
  for (const ch of text.normalize('NFC')) {
    if (map.has(ch.codePointAt(0))) {
      out += ch;
      continue;
    }
    const parts = [...ch.normalize('NFD')];
    let base = parts.shift();
    // The base with each of its marks the encoding has a letter for (ệ is
    // ê and a dot below: e, U+0323, U+0302 in canonical order).
    const rest = [];
    for (const mark of parts) {
      const joined = (base + mark).normalize('NFC');
      if ([...joined].length === 1 && map.has(joined.codePointAt(0))) base = joined;
      else rest.push(mark);
    }
    out += base + rest.join('');
  }
  return out;
}

// Characters that read the same in every language: spaces, digits, ASCII
// punctuation and the punctuation of the scripts here (not fractions or
// superscripts: text seldom has them where another encoding has a letter).
const NEUTRAL = /[\s\p{Nd}\p{P}\p{Zs}\u00A0\u2116\u00B0\u0640\u200C\u200D\u200E\u200F]/u;
// Hebrew points and Arabic vowel marks count as neutral too: most text
// leaves them out, so the models would know too little of them.
const POINTS = /[\u0591-\u05C7\u064B-\u065F\u0670]/u;
function isNeutral(ch) {
  const cp = ch.codePointAt(0);
  return (cp < 0x80 && !/[A-Za-z]/.test(ch)) || NEUTRAL.test(ch) || POINTS.test(ch);
}
// Letters, and the marks that are written as characters of their own in
// these encodings (Hebrew points, Arabic vowels, Thai and Vietnamese marks).
function isLetter(ch) {
  return /[\p{L}\p{M}]/u.test(ch);
}

// Class numbers of an alphabetic model.
const NEUTRAL_CLASS = 0;
const ASCII_LETTER_CLASS = 1; // a Latin letter in a language of another script
const OTHER_LETTER_CLASS = 2; // a letter the language rarely uses
const IMPLAUSIBLE_CLASS = 3; // a control, a symbol, a byte with no code point
const FIRST_LETTER_CLASS = 4;
const MAX_CLASSES = 80;
const SCALE = 8;
const FLOOR = -12; // nats, for a pair never seen
const CEIL = 15;

function clampScore(nats) {
  return Math.max(-127, Math.min(127, Math.round(Math.max(FLOOR, Math.min(CEIL, nats)) * SCALE)));
}

// A locale's text as its legacy encodings write it: Vietnamese with the
// marks windows-1258 keeps apart, Romanian with the cedilla letters of
// windows-1250, Persian and Urdu with the Arabic yeh of windows-1256.
export function legacyForm(locale, text) {
  if (locale === 'vi') return toWindows1258Form(text);
  text = text.normalize('NFC');
  if (locale === 'ro') return text.replace(/[\u0218-\u021B]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0x218 + 0x15E));
  if (locale === 'fa' || locale === 'ur') return text.replace(/\u06CC/g, '\u064A');
  return text;
}

// ASCII pairs: 27 classes (a-z, then anything else).
const ASCII_CELLS = 27 * 27;
function asciiClass(ch) {
  const c = ch.codePointAt(0) | 0x20;
  return c >= 0x61 && c <= 0x7a && ch.codePointAt(0) < 0x80 ? c - 0x61 : 26;
}
function asciiPairCounts(chars) {
  const counts = new Float64Array(ASCII_CELLS);
  let total = 0;
  for (let i = 1; i < chars.length; i++) {
    if (chars[i - 1].codePointAt(0) >= 0x80 || chars[i].codePointAt(0) >= 0x80) continue;
    counts[asciiClass(chars[i - 1]) * 27 + asciiClass(chars[i])] += 1;
    total += 1;
  }
  // As frequencies, so that each text weighs the same in the pool.
  return counts.map((n) => n / Math.max(1, total));
}
let pooled = null;
// The ASCII pairs of every Latin locale, each weighing the same.
function asciiPool() {
  if (pooled) return pooled;
  pooled = new Float64Array(ASCII_CELLS);
  for (const g of GROUPS.filter((x) => x.script === 'latin')) {
    for (const l of g.locales) {
      const counts = asciiPairCounts([...legacyForm(l, corpus(l).train).toLowerCase()]);
      counts.forEach((n, c) => (pooled[c] += n));
    }
  }
  return pooled;
}

function alphabeticModel({ name, script, locales, encodings }) {
  // Each locale weighs the same, however long its text.
  const texts = locales.map((l) => [...legacyForm(l, corpus(l).train).toLowerCase()]);
  const weights = texts.map((t) => 1 / t.length);
  const freq = new Map();
  texts.forEach((chars, t) => {
    for (const ch of chars) if (isLetter(ch)) freq.set(ch, (freq.get(ch) || 0) + weights[t]);
  });
  // ASCII letters are classes of their own in Latin languages only.
  const letters = [...freq.entries()]
    .filter(([ch]) => script === 'latin' || ch.codePointAt(0) >= 0x80)
    .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
  const total = letters.reduce((s, [, n]) => s + n, 0);
  const kept = [];
  let covered = 0;
  for (const [ch, n] of letters) {
    if (kept.length >= MAX_CLASSES - FIRST_LETTER_CLASS) break;
    if (n / total < 0.0003) break;
    kept.push(ch);
    covered += n;
  }
  const classOf = new Map(kept.map((ch, i) => [ch, FIRST_LETTER_CLASS + i]));
  const classOfChar = (ch) => {
    if (isNeutral(ch)) return NEUTRAL_CLASS;
    const lower = ch.toLowerCase();
    if (classOf.has(lower)) return classOf.get(lower);
    if (/[A-Za-z]/.test(ch)) return ASCII_LETTER_CLASS;
    if (isLetter(ch)) return OTHER_LETTER_CLASS;
    return IMPLAUSIBLE_CLASS;
  };
  const k = FIRST_LETTER_CLASS + kept.length;
  // Each locale's pair scores, interleaved: cell (a, b) of locale l at
  // ((a * k + b) * stride + l), so that one pair's scores for every locale
  // of the group sit side by side.
  const L = locales.length;
  // Each cell's scores padded to 1, 4, 8 or 16, a width vector adds take.
  const stride = L === 1 ? 1 : L <= 4 ? 4 : L <= 8 ? 8 : 16;
  const scores = new Int8Array(k * k * stride);
  texts.forEach((chars, l) => {
    const counts = new Float64Array(k * k);
    let pairs = 0;
    for (let i = 1; i < chars.length; i++) {
      const a = chars[i - 1];
      const b = chars[i];
      if (a.codePointAt(0) < 0x80 && b.codePointAt(0) < 0x80) continue;
      counts[classOfChar(a) * k + classOfChar(b)] += 1;
      pairs += 1;
    }
    // Score: ln(P(pair) / background), the background a flat 1/1024 of the
    // pairs, with a little smoothing; implausible characters score the floor.
    const smoothing = 0.05;
    for (let a = 0; a < k; a++) {
      for (let b = 0; b < k; b++) {
        const p = (counts[a * k + b] + smoothing) / (pairs + smoothing * k * k);
        let nats = Math.log(p * 1024);
        if (a === IMPLAUSIBLE_CLASS || b === IMPLAUSIBLE_CLASS) nats = FLOOR;
        scores[(a * k + b) * stride + l] = clampScore(nats);
      }
    }
  });
  // Latin languages: scores for pairs of ASCII characters too (26 letters and
  // one class for the rest), against the pairs of all Latin languages: they
  // tell the languages, and so their encodings, apart when a short text has
  // few non-ASCII letters.
  let ascii = null;
  if (script === 'latin') {
    ascii = new Int8Array(ASCII_CELLS * L);
    texts.forEach((chars, l) => {
      const counts = asciiPairCounts(chars);
      const total = counts.reduce((a, b) => a + b, 0);
      const pool = asciiPool();
      const poolTotal = pool.reduce((a, b) => a + b, 0);
      // (Both as frequencies, with the same smoothing.)
      const alpha = 1e-4;
      for (let c = 0; c < ASCII_CELLS; c++) {
        const p = (counts[c] / total + alpha) / (1 + alpha * ASCII_CELLS);
        const q = (pool[c] / poolTotal + alpha) / (1 + alpha * ASCII_CELLS);
        ascii[c * L + l] = Math.round(Math.max(-4, Math.min(4, Math.log(p / q))) * SCALE);
      }
    });
  }
  // Each encoding's bytes as classes: the class in the low 7 bits, 0x80 for
  // an upper-case letter.
  const tables = encodings.map((encoding) => {
    const byByte = new Map([...singleByteIndex(encoding)].map(([cp, b]) => [b, cp]));
    const table = new Uint8Array(256);
    for (let b = 0; b < 256; b++) {
      const cp = byByte.get(b);
      if (cp === undefined || (cp < 0x20 && ![9, 10, 12, 13].includes(cp)) || (cp >= 0x7f && cp < 0xa0)) {
        table[b] = IMPLAUSIBLE_CLASS;
        continue;
      }
      const ch = String.fromCodePoint(cp);
      table[b] = classOfChar(ch) | (isLetter(ch) && ch !== ch.toLowerCase() ? 0x80 : 0);
    }
    return { encoding, table };
  });
  return { locale: name, script, k, languages: L, stride, scores, ascii, tables, coverage: covered / total };
}

// CJK: a score per character in the ranges below, for each language.
export const CJK_RANGES = [
  [0x3000, 0x30ff], // CJK punctuation, kana
  [0x3400, 0x4dbf], // extension A
  [0x4e00, 0x9fff], // unified ideographs
  [0xac00, 0xd7a3], // Hangul syllables
  [0xff00, 0xffef], // full-width and half-width forms
];
const UNSEEN_CJK = -5; // nats: a character the language's text never showed

function cjkModel(locale) {
  const text = corpus(locale).train;
  const counts = new Map();
  let total = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    if (cp < 0x80) continue;
    counts.set(cp, (counts.get(cp) || 0) + 1);
    total += 1;
  }
  // The exemplar characters, once each: the common characters the text may
  // not have shown.
  const misc = readJson(path.join(dataDir('cldr-misc-full'), 'main', locale, 'characters.json'));
  const exemplars = misc ? misc.main[locale].characters.exemplarCharacters : '';
  for (const ch of exemplars.replace(/[[\]\s{}-]/g, '')) {
    const cp = ch.codePointAt(0);
    if (cp >= 0x80) {
      counts.set(cp, (counts.get(cp) || 0) + 1);
      total += 1;
    }
  }
  const size = CJK_RANGES.reduce((s, [lo, hi]) => s + hi - lo + 1, 0);
  const scores = new Int8Array(size).fill(clampScore(UNSEEN_CJK));
  let offset = 0;
  for (const [lo, hi] of CJK_RANGES) {
    for (let cp = lo; cp <= hi; cp++) {
      const n = counts.get(cp);
      // Background: a flat 1/2000 of the characters.
      if (n) scores[offset + cp - lo] = clampScore(Math.max(UNSEEN_CJK + 1, Math.log((n / total) * 2000)));
    }
    offset += hi - lo + 1;
  }
  return { locale, scores };
}

function cArray(values, perLine = 24) {
  const lines = [];
  for (let i = 0; i < values.length; i += perLine) lines.push(`    ${Array.from(values.slice(i, i + perLine)).join(', ')},`);
  return lines.join('\n');
}

// The CJK scores as rows of one character's scores, a language each.
function cjkRows(cjk) {
  const lines = [];
  const size = cjk[0].scores.length;
  for (let i = 0; i < size; i += 8) {
    const rows = [];
    for (let j = i; j < Math.min(size, i + 8); j++) rows.push(`{${cjk.map((m) => m.scores[j]).join(', ')}}`);
    lines.push(`    ${rows.join(', ')},`);
  }
  return lines.join('\n');
}

function generate(outDir) {
  const models = GROUPS.map(alphabeticModel);
  const cjk = CJK_LANGUAGES.map(cjkModel);
  const pairs = [];
  const asciiScores = [];
  const groupRows = [];
  const modelRows = [];
  for (const [i, m] of models.entries()) {
    groupRows.push(`    {"${m.locale}", ${m.k}, ${m.languages}, ${m.stride}, ${pairs.length}, ${m.ascii ? asciiScores.length : -1}},`);
    pairs.push(...m.scores);
    if (m.ascii) asciiScores.push(...m.ascii);
    for (const { encoding, table } of m.tables) {
      modelRows.push(`    {${i}, "${encoding}", {\n${cArray(table, 32)}\n    }},`);
    }
  }
  const banner = `// Generated by tools/generate-detect-model.mjs from CLDR data (cldr-annotations-full,
// cldr-localenames-full, cldr-misc-full); do not edit.`;
  const header = `${banner}
#pragma once

#include <cstddef>
#include <cstdint>

namespace whatwg::detect::model {

inline constexpr uint8_t kNeutralClass = ${NEUTRAL_CLASS};
inline constexpr uint8_t kAsciiLetterClass = ${ASCII_LETTER_CLASS};
inline constexpr uint8_t kOtherLetterClass = ${OTHER_LETTER_CLASS};
inline constexpr uint8_t kImplausibleClass = ${IMPLAUSIBLE_CLASS};
inline constexpr uint8_t kFirstLetterClass = ${FIRST_LETTER_CLASS};
inline constexpr uint8_t kUpperFlag = 0x80;
// Scores are in 1/kScoreScale nats.
inline constexpr int kScoreScale = ${SCALE};

// A group of alphabetic languages: its number of classes and of languages,
// and where its pair scores start in kPairScores: for each pair of classes
// (the first of the pair the row), one score per language, stride in all.
// Latin groups also score pairs of ASCII characters (kAsciiClasses classes:
// a-z, then anything else), one score per language from ascii_offset in
// kAsciiScores; other groups have -1 there.
struct Group {
  const char* name;
  uint8_t classes;
  uint8_t languages;
  uint8_t stride;  // the pair scores of one cell: languages, padded with zeros
  uint32_t pair_offset;
  int32_t ascii_offset;
};
inline constexpr size_t kAsciiClasses = 27;
inline constexpr size_t kMaxGroupLanguages = ${Math.max(...models.map((m) => m.languages))};
inline constexpr size_t kMaxStride = 16;

// A single-byte encoding a group is written in, by the encoding's name, and
// the class of each of its bytes (kUpperFlag set for an upper-case letter).
struct SingleByteModel {
  uint8_t group;
  const char* encoding;
  uint8_t classes[256];
};

inline constexpr size_t kGroupCount = ${models.length};
inline constexpr size_t kSingleByteModelCount = ${modelRows.length};
extern const Group kGroups[kGroupCount];
extern const SingleByteModel kSingleByteModels[kSingleByteModelCount];
extern const int8_t kPairScores[${pairs.length}];
extern const int8_t kAsciiScores[${asciiScores.length}];

// CJK: one score per character of the ranges, in order, for each language;
// a character's scores side by side, so that scoring all languages at once
// (UTF-16) reads one cache line a character rather than one a language.
struct CjkRange {
  char16_t first;
  char16_t last;
};
inline constexpr size_t kCjkRangeCount = ${CJK_RANGES.length};
inline constexpr CjkRange kCjkRanges[kCjkRangeCount] = {${CJK_RANGES.map(([a, b]) => `{0x${a.toString(16)}, 0x${b.toString(16)}}`).join(', ')}};
inline constexpr size_t kCjkTableSize = ${cjk[0].scores.length};
// In the order of ${CJK_LANGUAGES.join(', ')}.
inline constexpr size_t kCjkLanguageCount = ${cjk.length};
extern const int8_t kCjkScores[kCjkTableSize][kCjkLanguageCount];
inline constexpr int8_t kUnseenCjkScore = ${clampScore(UNSEEN_CJK)};

}  // namespace whatwg::detect::model
`;
  const source = `${banner}
#include "encoding/detect_model.h"

namespace whatwg::detect::model {

const Group kGroups[kGroupCount] = {
${groupRows.join('\n')}
};

const SingleByteModel kSingleByteModels[kSingleByteModelCount] = {
${modelRows.join('\n')}
};

const int8_t kPairScores[${pairs.length}] = {
${cArray(pairs, 32)}
};

const int8_t kAsciiScores[${asciiScores.length}] = {
${cArray(asciiScores, 32)}
};

const int8_t kCjkScores[kCjkTableSize][kCjkLanguageCount] = {
${cjkRows(cjk)}
};

}  // namespace whatwg::detect::model
`;
  fs.mkdirSync(outDir, { recursive: true });
  for (const [name, content] of [['detect_model.h', header], ['detect_model.cc', source]]) {
    const target = path.join(outDir, name);
    if (!fs.existsSync(target) || fs.readFileSync(target, 'utf8') !== content) fs.writeFileSync(target, content);
  }
  const bytes = pairs.length + asciiScores.length + modelRows.length * 256 + cjk.length * cjk[0].scores.length;
  return { models, bytes };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const i = process.argv.indexOf('--out');
  if (i < 0 || !process.argv[i + 1]) {
    console.error('usage: generate-detect-model.mjs --out <dir>');
    process.exit(2);
  }
  const { models, bytes } = generate(process.argv[i + 1]);
  if (process.argv.includes('--verbose')) {
    for (const m of models) console.log(`${m.locale}: ${m.k} classes, letters covered ${(m.coverage * 100).toFixed(1)} %`);
    console.log(`model data: ${bytes} bytes`);
  }
}
