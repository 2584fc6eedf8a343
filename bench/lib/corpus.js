'use strict';
// Deterministic benchmark corpora.
//
// Every text is built from a seeded PRNG drawing characters from pools that
// are derived from the encodings themselves: for Japanese, the characters
// that Node's TextDecoder gives for the two-byte Shift_JIS sequences of the
// JIS X 0208 rows; for simplified Chinese, the GBK sequences; for traditional
// Chinese, Big5; for Korean, EUC-KR. A character enters a pool only if it
// round-trips in every encoding its language is benchmarked in: the
// reference encoder (@kayahr/text-encoding, a pinned dependency of the
// package) encodes it and Node's TextDecoder decodes those bytes back to the
// same character. The two references are independent implementations, so a
// character where they disagree never appears in a corpus.
//
// Texts are made of lines that end in "\n". Each line is encoded on its own
// and the byte forms are concatenated; because every line ends in ASCII, the
// concatenation equals the encoding of the whole text, also for the stateful
// ISO-2022-JP. That also makes the 64 MiB inputs exact: 64 copies of the
// 1 MiB text and of its bytes.
//
// Generated corpora are cached in the system's temporary directory under a
// key made of this file's contents and the runtime's ICU version, so the
// benchmark's child processes and later runs read them instead of building
// them again.

const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SIZES = { '64b': 64, '1m': 1 << 20 };

// --- PRNG -----------------------------------------------------------------

function hashSeed(s) {
  let h = 0x811c9dc5;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h;
}

// mulberry32: small, fast and good enough to pick characters.
function makeRandom(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (n) => Math.floor(next() * n);
  next.range = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  next.pick = (arr) => arr[Math.floor(next() * arr.length)];
  next.run = (arr, lo, hi) => {
    let s = '';
    for (let n = next.range(lo, hi); n > 0; n--) s += arr[Math.floor(next() * arr.length)];
    return s;
  };
  return next;
}

// --- reference codecs -------------------------------------------------------

// The reference encoder is only needed to build corpora; cached ones are read
// without it.
let kayahr = null;
let kayahrError = null;
async function init() {
  if (kayahr || kayahrError) return;
  try {
    kayahr = await import('@kayahr/text-encoding');
  } catch (e) {
    kayahrError = String((e && e.message) || e).split('\n')[0];
  }
}

function needReference() {
  if (kayahr) return;
  throw new Error(
    `corpus: building corpora needs @kayahr/text-encoding (npm install): ${kayahrError || 'call init() first'}`,
  );
}

const refEncoders = new Map();
const refDecoders = new Map();

function refEncoder(enc) {
  let e = refEncoders.get(enc);
  if (!e) {
    needReference();
    e = new kayahr.TextEncoder(enc);
    refEncoders.set(enc, e);
  }
  return e;
}

// Node's TextDecoder decodes the multi-byte encodings through ICU. Its
// windows-1252 decoder in Node 20 gives Latin-1 for bytes 80-9F (80 becomes
// U+0080, not U+20AC), so single-byte text is checked with the reference
// package's decoder instead.
const SINGLE_BYTE_REFERENCE = new Set(['windows-1252']);

function refDecoder(enc) {
  let d = refDecoders.get(enc);
  if (!d) {
    if (SINGLE_BYTE_REFERENCE.has(enc)) needReference();
    d = SINGLE_BYTE_REFERENCE.has(enc)
      ? new kayahr.TextDecoder(enc, { fatal: true, ignoreBOM: true })
      : new TextDecoder(enc, { fatal: true, ignoreBOM: true });
    refDecoders.set(enc, d);
  }
  return d;
}

// The reference bytes of `str` in `enc`; throws if a character is unmappable.
function refEncode(str, enc) {
  if (enc === 'utf-8') return Buffer.from(str, 'utf8');
  if (enc === 'utf-16le') return Buffer.from(str, 'utf16le');
  const u = refEncoder(enc).encode(str);
  return Buffer.from(u.buffer, u.byteOffset, u.byteLength);
}

function roundTrips(ch, encs) {
  for (const enc of encs) {
    let bytes;
    try {
      bytes = refEncode(ch, enc);
    } catch {
      return false;
    }
    let back;
    try {
      back = refDecoder(enc).decode(bytes);
    } catch {
      return false;
    }
    if (back !== ch) return false;
  }
  return true;
}

// --- character pools --------------------------------------------------------

function span(lo, hi) {
  const out = [];
  for (let i = lo; i <= hi; i++) out.push(i);
  return out;
}

// Decodes every lead/trail pair with TextDecoder and reports the ones that
// give one non-ASCII, non-private-use code point.
function twoByteUnits(enc, leads, trails) {
  const td = new TextDecoder(enc, { fatal: true });
  const out = [];
  const pair = new Uint8Array(2);
  for (const lead of leads) {
    for (const trail of trails) {
      pair[0] = lead;
      pair[1] = trail;
      let s;
      try {
        s = td.decode(pair);
      } catch {
        continue;
      }
      const cp = s.codePointAt(0);
      if (s.length !== (cp > 0xffff ? 2 : 1)) continue;
      if (cp < 0x80 || cp === 0xfffd || (cp >= 0xe000 && cp <= 0xf8ff)) continue;
      out.push({ lead, trail, ch: s, cp });
    }
  }
  return out;
}

function keep(chars, encs) {
  const seen = new Set();
  const out = [];
  for (const ch of chars) {
    if (seen.has(ch)) continue;
    seen.add(ch);
    if (roundTrips(ch, encs)) out.push(ch);
  }
  return out;
}

function inRange(cp, lo, hi) {
  return cp >= lo && cp <= hi;
}

function isHan(cp) {
  return inRange(cp, 0x4e00, 0x9fff) || inRange(cp, 0x3400, 0x4dbf) || inRange(cp, 0xf900, 0xfaff);
}

function present(chars, pool) {
  const set = new Set(pool);
  return [...chars].filter((c) => set.has(c));
}

const ASCII_WORDS = (
  'the of and to in is was that for it with as on be at by this had not are but from or have an they ' +
  'which one you were all we her she there would their will when who him been has more if no out so ' +
  'said what up its about than into them can only other time new some could these two may first then ' +
  'do any like my now over such our man me even most made after also did many off before must well ' +
  'back through years where much your way down should because each just those people how too little ' +
  'state good very make world still own see men work long get here between both life being under never ' +
  'day same another know while last might us great old year since against go came right used take three'
).split(' ');

const LATIN_WORDS = (
  'été café déjà naïve façade crème brûlée à où très après français garçon élève mère père frère ' +
  'über straße größe Grüße Mädchen schön Bäume Käse Öl Zürich München fünf natürlich Tschüß ' +
  'niño señor mañana año corazón canción educación pequeño está aquí también más ' +
  'São Paulo coração ação não irmã informação avô órgão lição ' +
  'smörgåsbord Ångström kött Göteborg søster Ærø œuvre Œdipe'
).split(' ');

const LATIN_PUNCT = ['€', '“', '”', '‘', '’', '–', '—', '…', '«', '»', '©', '°', '½', '±', '¿', '¡', '™', '•'];

function asciiWord(r) {
  let w = r.pick(ASCII_WORDS);
  if (r() < 0.08) w = w[0].toUpperCase() + w.slice(1);
  return w;
}

function digits(r) {
  return String(r.range(0, r() < 0.5 ? 99 : 99999));
}

// Lazily built pools, one object per language.
const pools = {};

function japanesePool() {
  if (pools.japanese) return pools.japanese;
  // JIS X 0208 rows 1 to 84 as Shift_JIS: leads 81-9F and E0-EA.
  const leads = [...span(0x81, 0x9f), ...span(0xe0, 0xea)];
  const trails = [...span(0x40, 0x7e), ...span(0x80, 0xfc)];
  const units = twoByteUnits('shift_jis', leads, trails);
  const encs = ['shift_jis', 'euc-jp', 'iso-2022-jp'];
  // JIS pointer order: level 1 kanji are rows 16 to 47 (Shift_JIS 889F-9872).
  const sjisCode = (u) => (u.lead << 8) | u.trail;
  const hira = keep(units.filter((u) => inRange(u.cp, 0x3041, 0x3093)).map((u) => u.ch), encs);
  const kata = keep(units.filter((u) => inRange(u.cp, 0x30a1, 0x30f6)).map((u) => u.ch), encs);
  const kanji1 = keep(units.filter((u) => isHan(u.cp) && sjisCode(u) <= 0x9872).map((u) => u.ch), encs);
  const kanji2 = keep(units.filter((u) => isHan(u.cp) && sjisCode(u) > 0x9872).map((u) => u.ch), encs);
  const symbols = keep(
    units.filter((u) => !isHan(u.cp) && !inRange(u.cp, 0x3041, 0x30ff)).map((u) => u.ch),
    encs,
  );
  const all = new Set([...hira, ...kata, ...kanji1, ...kanji2, ...symbols]);
  const punct = [...'、。「」・（）！？ー'].filter((c) => all.has(c));
  pools.japanese = { hira, kata, kanji1, kanji2, symbols, punct };
  return pools.japanese;
}

function simplifiedPool() {
  if (pools.chinese) return pools.chinese;
  const leads = span(0x81, 0xfe);
  const trails = [...span(0x40, 0x7e), ...span(0x80, 0xfe)];
  const units = twoByteUnits('gbk', leads, trails);
  const encs = ['gbk', 'gb18030'];
  const gb2312 = (u) => u.trail >= 0xa1 && u.lead >= 0xb0 && u.lead <= 0xf7;
  const level1 = keep(units.filter((u) => gb2312(u) && u.lead <= 0xd7 && isHan(u.cp)).map((u) => u.ch), encs);
  const level2 = keep(units.filter((u) => gb2312(u) && u.lead > 0xd7 && isHan(u.cp)).map((u) => u.ch), encs);
  const ext = keep(units.filter((u) => !gb2312(u) && isHan(u.cp)).map((u) => u.ch), encs);
  const symbols = keep(
    units.filter((u) => !isHan(u.cp) && u.lead >= 0xa1 && u.lead <= 0xa9 && u.trail >= 0xa1).map((u) => u.ch),
    encs,
  );
  const punct = present('，。、；：？！“”（）《》', [...symbols]);
  pools.chinese = { level1, level2, ext, symbols, punct };
  return pools.chinese;
}

// Characters that gb18030 writes in four bytes: supplementary ones (CJK
// extension B, emoji) and BMP ones outside GBK (Hangul, some Latin, Thai).
function gb18030FourBytePool() {
  if (pools.four) return pools.four;
  const cands = [];
  for (let cp = 0x20000; cp < 0x20000 + 3000; cp += 3) cands.push(String.fromCodePoint(cp));
  for (let cp = 0x1f600; cp <= 0x1f64f; cp++) cands.push(String.fromCodePoint(cp));
  for (let cp = 0xc0; cp <= 0xff; cp++) cands.push(String.fromCodePoint(cp));
  for (let cp = 0x0e01; cp <= 0x0e3a; cp++) cands.push(String.fromCodePoint(cp));
  for (let cp = 0xac00; cp < 0xac00 + 1500; cp += 2) cands.push(String.fromCodePoint(cp));
  const four = keep(cands, ['gb18030']).filter((c) => refEncode(c, 'gb18030').length === 4);
  pools.four = {
    supplementary: four.filter((c) => c.codePointAt(0) > 0xffff),
    bmp: four.filter((c) => c.codePointAt(0) <= 0xffff),
  };
  return pools.four;
}

function traditionalPool() {
  if (pools.traditional) return pools.traditional;
  const leads = span(0xa1, 0xf9);
  const trails = [...span(0x40, 0x7e), ...span(0xa1, 0xfe)];
  const units = twoByteUnits('big5', leads, trails);
  const encs = ['big5'];
  const frequent = keep(units.filter((u) => u.lead >= 0xa4 && u.lead <= 0xc6 && isHan(u.cp)).map((u) => u.ch), encs);
  const rare = keep(units.filter((u) => u.lead >= 0xc9 && isHan(u.cp)).map((u) => u.ch), encs);
  const symbols = keep(units.filter((u) => u.lead <= 0xa3 && !isHan(u.cp)).map((u) => u.ch), encs);
  const punct = present('，。、；：？！「」（）『』', symbols);
  pools.traditional = { frequent, rare, symbols, punct };
  return pools.traditional;
}

function koreanPool() {
  if (pools.korean) return pools.korean;
  const encs = ['euc-kr'];
  const ksx = twoByteUnits('euc-kr', span(0xa1, 0xfe), span(0xa1, 0xfe));
  const hangul = keep(ksx.filter((u) => inRange(u.cp, 0xac00, 0xd7a3)).map((u) => u.ch), encs);
  const hanja = keep(ksx.filter((u) => isHan(u.cp)).map((u) => u.ch), encs);
  // The extended two-byte area (leads 81-C6 with trails below A1) holds the
  // remaining Hangul syllables that windows-949 text uses now and then.
  const extTrails = [...span(0x41, 0x5a), ...span(0x61, 0x7a), ...span(0x81, 0xa0)];
  const ext = twoByteUnits('euc-kr', span(0x81, 0xc6), extTrails);
  const hangulExt = keep(ext.filter((u) => inRange(u.cp, 0xac00, 0xd7a3)).map((u) => u.ch), encs);
  pools.korean = { hangul, hangulExt, hanja };
  return pools.korean;
}

function codePoints(lo, hi, skip = []) {
  const out = [];
  for (let cp = lo; cp <= hi; cp++) if (!skip.includes(cp)) out.push(String.fromCodePoint(cp));
  return out;
}

function multiPool() {
  if (pools.multi) return pools.multi;
  pools.multi = {
    greek: [...codePoints(0x391, 0x3a9, [0x3a2]), ...codePoints(0x3b1, 0x3c9)],
    cyrillic: codePoints(0x410, 0x44f),
    arabic: codePoints(0x627, 0x64a, [0x63b, 0x63c, 0x63d, 0x63e, 0x63f, 0x640]),
    devanagari: codePoints(0x915, 0x939),
    hira: codePoints(0x3041, 0x3093),
    han: codePoints(0x4e00, 0x9fa5),
    hangul: codePoints(0xac00, 0xd7a3),
    emoji: [...codePoints(0x1f600, 0x1f64f), ...codePoints(0x1f300, 0x1f3ff)],
  };
  return pools.multi;
}

// --- line generators ----------------------------------------------------------

// Each returns one line ending in "\n"; the line lengths vary.
const LINES = {
  ascii(r) {
    let s = '';
    const n = r.range(40, 110);
    while (s.length < n) {
      if (s) s += r() < 0.07 ? ', ' : ' ';
      s += r() < 0.05 ? digits(r) : asciiWord(r);
    }
    return s[0].toUpperCase() + s.slice(1) + '.\n';
  },

  latin(r) {
    let s = '';
    const n = r.range(40, 110);
    while (s.length < n) {
      if (s) s += ' ';
      const x = r();
      if (x < 0.3) s += r.pick(LATIN_WORDS);
      else if (x < 0.34) s += r.pick(LATIN_PUNCT);
      else if (x < 0.37) s += digits(r) + (r() < 0.5 ? ' €' : '');
      else s += asciiWord(r);
    }
    return s + '.\n';
  },

  japanese(r) {
    const P = japanesePool();
    const kanji = () => (r() < 0.8 ? r.pick(P.kanji1) : r.pick(P.kanji2));
    let s = '';
    const n = r.range(15, 60);
    while (s.length < n) {
      const x = r();
      if (x < 0.45) {
        for (let k = r.range(1, 3); k > 0; k--) s += kanji();
        s += r.run(P.hira, 1, 4);
      } else if (x < 0.63) s += r.run(P.hira, 2, 6);
      else if (x < 0.75) s += r.run(P.kata, 2, 6);
      else if (x < 0.86) s += r.pick(P.punct);
      else if (x < 0.94) s += ' ' + asciiWord(r) + ' ';
      else if (x < 0.97) s += digits(r);
      else s += r.pick(P.symbols);
    }
    return s + '。\n';
  },

  chinese(r) {
    const P = simplifiedPool();
    const han = () => {
      const x = r();
      return x < 0.75 ? r.pick(P.level1) : x < 0.93 ? r.pick(P.level2) : r.pick(P.ext);
    };
    let s = '';
    const n = r.range(15, 60);
    while (s.length < n) {
      const x = r();
      if (x < 0.8) for (let k = r.range(2, 12); k > 0; k--) s += han();
      else if (x < 0.92) s += r.pick(P.punct);
      else if (x < 0.97) s += ' ' + asciiWord(r) + ' ';
      else s += digits(r);
    }
    return s + '。\n';
  },

  // Simplified Chinese with about one character in 25 written in four bytes
  // by gb18030.
  'chinese-ext'(r) {
    const P = simplifiedPool();
    const F = gb18030FourBytePool();
    let s = '';
    const n = r.range(15, 60);
    while (s.length < n) {
      const x = r();
      if (x < 0.8) {
        for (let k = r.range(2, 12); k > 0; k--) {
          const y = r();
          if (y < 0.02) s += r.pick(F.supplementary);
          else if (y < 0.04) s += r.pick(F.bmp);
          else s += y < 0.78 ? r.pick(P.level1) : y < 0.94 ? r.pick(P.level2) : r.pick(P.ext);
        }
      } else if (x < 0.92) s += r.pick(P.punct);
      else if (x < 0.97) s += ' ' + asciiWord(r) + ' ';
      else s += digits(r);
    }
    return s + '。\n';
  },

  traditional(r) {
    const P = traditionalPool();
    let s = '';
    const n = r.range(15, 60);
    while (s.length < n) {
      const x = r();
      if (x < 0.8) for (let k = r.range(2, 12); k > 0; k--) s += r() < 0.88 ? r.pick(P.frequent) : r.pick(P.rare);
      else if (x < 0.92) s += r.pick(P.punct);
      else if (x < 0.97) s += ' ' + asciiWord(r) + ' ';
      else s += digits(r);
    }
    return s + '。\n';
  },

  korean(r) {
    const P = koreanPool();
    let s = '';
    const n = r.range(20, 70);
    while (s.length < n) {
      if (s) s += r() < 0.08 ? ', ' : ' ';
      const x = r();
      if (x < 0.88) {
        for (let k = r.range(1, 4); k > 0; k--) s += r() < 0.03 ? r.pick(P.hangulExt) : r.pick(P.hangul);
      } else if (x < 0.92) s += r.run(P.hanja, 2, 3);
      else if (x < 0.97) s += asciiWord(r);
      else s += digits(r);
    }
    return s + '.\n';
  },

  multi(r) {
    const P = multiPool();
    let s = '';
    const n = r.range(30, 90);
    while (s.length < n) {
      if (s) s += ' ';
      const x = r();
      if (x < 0.35) s += asciiWord(r);
      else if (x < 0.45) s += r.pick(LATIN_WORDS);
      else if (x < 0.53) s += r.run(P.greek, 3, 9);
      else if (x < 0.61) s += r.run(P.cyrillic, 3, 9);
      else if (x < 0.66) s += r.run(P.arabic, 3, 7);
      else if (x < 0.70) s += r.run(P.devanagari, 2, 6);
      else if (x < 0.82) s += r.run(P.han, 2, 6) + r.run(P.hira, 0, 3);
      else if (x < 0.90) s += r.run(P.hangul, 2, 4);
      else if (x < 0.96) s += r.pick(P.emoji);
      else s += digits(r);
    }
    return s + '\n';
  },
};

// Which encodings each language is benchmarked in (pools are filtered for all
// of them, so one text serves every case of the language).
const LANGUAGE_ENCODINGS = {
  ascii: ['utf-8', 'windows-1252', 'shift_jis'],
  latin: ['windows-1252', 'utf-8'],
  japanese: ['shift_jis', 'euc-jp', 'iso-2022-jp', 'utf-8'],
  chinese: ['gbk', 'gb18030', 'utf-8'],
  'chinese-ext': ['gb18030', 'utf-8'],
  traditional: ['big5', 'utf-8'],
  korean: ['euc-kr', 'utf-8'],
  multi: ['utf-8', 'utf-16le'],
};

// --- building and caching -------------------------------------------------------

function startsWithMark(b) {
  return (
    (b.length >= 3 && b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) ||
    (b.length >= 2 && ((b[0] === 0xff && b[1] === 0xfe) || (b[0] === 0xfe && b[1] === 0xff)))
  );
}

// Text of whole lines whose bytes in `sizeEnc` come to at most `size`; for
// 64 bytes, the longest prefix (in code points) that fits.
function generate(lang, sizeEnc, sizeTag) {
  const size = SIZES[sizeTag];
  const r = makeRandom(hashSeed(`${lang}/${sizeTag}`));
  const line = LINES[lang];
  if (sizeTag === '64b') {
    let text = '';
    while (text.length < 200) text += line(r);
    const cps = [...text];
    let lo = 0;
    for (let n = 1; n <= cps.length; n++) {
      if (refEncode(cps.slice(0, n).join(''), sizeEnc).length > size) break;
      lo = n;
    }
    return cps.slice(0, lo).join('');
  }
  const parts = [];
  let total = 0;
  for (;;) {
    const l = line(r);
    const n = refEncode(l, sizeEnc).length;
    if (total + n > size) break;
    parts.push(l);
    total += n;
  }
  return parts.join('');
}

let cacheDirName = null;
function cacheDir() {
  if (cacheDirName) return cacheDirName;
  const self = fs.readFileSync(__filename);
  const key = crypto
    .createHash('sha256')
    .update(self)
    .update(process.versions.icu || '')
    .update(process.versions.unicode || '')
    .digest('hex')
    .slice(0, 16);
  cacheDirName = path.join(os.tmpdir(), 'whatwg-transcode-bench', key);
  return cacheDirName;
}

const isOneByte = (s) => !/[^\u0000-\u00ff]/.test(s);

// A flat, sequential (not external, not cons) string from its UTF-16LE or
// Latin-1 bytes, the way text read by an application usually sits in memory.
// Node makes large toString results external strings, so the text is built
// from pieces below that size and joined.
function materialize(buf, oneByte) {
  const step = 1 << 18; // even, and below the size where Node externalizes
  const parts = [];
  for (let i = 0; i < buf.length; i += step) {
    parts.push(buf.toString(oneByte ? 'latin1' : 'utf16le', i, Math.min(buf.length, i + step)));
  }
  return parts.length === 1 ? parts[0] : parts.join('');
}

function repeatBuffer(buf, times) {
  const out = Buffer.allocUnsafeSlow(buf.length * times);
  for (let i = 0; i < times; i++) buf.copy(out, i * buf.length);
  return out;
}

// A corpus: a text sized by its bytes in `sizeEnc`, with the text's bytes in
// any encoding of its language (computed once, cached).
class Corpus {
  constructor(lang, sizeEnc, sizeTag, dir) {
    this.lang = lang;
    this.sizeEnc = sizeEnc;
    this.sizeTag = sizeTag;
    this.base = path.join(dir, `${lang}.${sizeEnc}.${sizeTag}`);
    this._bytes = new Map();
    const metaFile = `${this.base}.json`;
    if (fs.existsSync(metaFile)) {
      const meta = JSON.parse(fs.readFileSync(metaFile, 'utf8'));
      this.oneByte = meta.oneByte;
      this.textBuf = fs.readFileSync(`${this.base}.text`);
      this.text = materialize(this.textBuf, this.oneByte);
    } else {
      const text = generate(lang, sizeEnc, sizeTag);
      this.oneByte = isOneByte(text);
      this.textBuf = Buffer.from(text, this.oneByte ? 'latin1' : 'utf16le');
      this.text = materialize(this.textBuf, this.oneByte);
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(`${this.base}.text`, this.textBuf);
      fs.writeFileSync(metaFile, JSON.stringify({ oneByte: this.oneByte, chars: text.length }));
    }
  }

  get chars() {
    return this.text.length;
  }

  // The text's bytes in `enc`, verified: Node's TextDecoder gives the text back.
  bytes(enc) {
    let b = this._bytes.get(enc);
    if (b) return b;
    const file = `${this.base}.${enc}.bytes`;
    if (fs.existsSync(file)) {
      b = fs.readFileSync(file);
    } else {
      if (!LANGUAGE_ENCODINGS[this.lang].includes(enc)) {
        throw new Error(`corpus: ${this.lang} text is not prepared for ${enc}`);
      }
      b = refEncode(this.text, enc);
      const back = refDecoder(enc).decode(b);
      if (back !== this.text) throw new Error(`corpus: ${this.lang} in ${enc} does not round-trip`);
      if (this.sizeTag !== '64b') {
        // 64 MiB inputs are 64 copies of these bytes: the copies must join
        // into the encoding of the repeated text.
        const twice = refEncode(this.text + this.text, enc);
        if (!twice.equals(Buffer.concat([b, b]))) {
          throw new Error(`corpus: ${this.lang} in ${enc}: repeated bytes differ from the repeated text's`);
        }
      }
      if (startsWithMark(b)) throw new Error(`corpus: ${this.lang} in ${enc} starts with a byte order mark`);
      fs.writeFileSync(file, b);
    }
    this._bytes.set(enc, b);
    return b;
  }
}

const corpora = new Map();
function getCorpus(lang, sizeEnc, sizeTag) {
  const key = `${lang}/${sizeEnc}/${sizeTag}`;
  let c = corpora.get(key);
  if (!c) {
    c = new Corpus(lang, sizeEnc, sizeTag, cacheDir());
    corpora.set(key, c);
  }
  return c;
}

module.exports = {
  SIZES,
  init,
  getCorpus,
  materialize,
  repeatBuffer,
  refEncode,
  cacheDir,
  LANGUAGE_ENCODINGS,
};
