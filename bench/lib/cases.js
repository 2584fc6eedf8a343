'use strict';
// The benchmark's cases and the goals this module is held to.
//
// A codec case (a text in one encoding) is run as decode and as encode; a
// pair case as encodeWithBuffer. Every case runs at 64 B (time per call),
// 1 MiB and 64 MiB (MB/s of the encoded side: the input bytes of decode and
// encodeWithBuffer, the output bytes of encode).

const { getCorpus, repeatBuffer, materialize } = require('./corpus');
const { decodeContenders, encodeContenders, transcodeContenders } = require('./contenders');

const OPS = ['decode', 'encode', 'transcode'];
const SIZE_TAGS = ['64b', '1m', '64m'];
const SIZE_NAMES = { '64b': '64 B', '1m': '1 MiB', '64m': '64 MiB' };

// group: ascii, latin, japanese, chinese, korean, multi (the goals name groups).
// ceilings: Node's native paths that give this case's exact result.
const CODEC_CASES = [
  { id: 'ascii-utf8', title: 'ASCII, utf-8', group: 'ascii', lang: 'ascii', label: 'utf-8', ceilings: ['latin1', 'utf8'] },
  { id: 'ascii-1252', title: 'ASCII, windows-1252', group: 'ascii', lang: 'ascii', label: 'windows-1252', ceilings: ['latin1', 'utf8'] },
  { id: 'ascii-sjis', title: 'ASCII, shift_jis', group: 'ascii', lang: 'ascii', label: 'shift_jis', ceilings: ['latin1', 'utf8'] },
  { id: 'latin-1252', title: 'Latin with accents, windows-1252', group: 'latin', lang: 'latin', label: 'windows-1252', ceilings: [] },
  { id: 'ja-sjis', title: 'Japanese, shift_jis', group: 'japanese', lang: 'japanese', label: 'shift_jis', ceilings: [] },
  { id: 'ja-eucjp', title: 'Japanese, euc-jp', group: 'japanese', lang: 'japanese', label: 'euc-jp', ceilings: [] },
  { id: 'ja-iso2022jp', title: 'Japanese, iso-2022-jp', group: 'japanese', lang: 'japanese', label: 'iso-2022-jp', ceilings: [] },
  { id: 'zh-gbk', title: 'Simplified Chinese, gbk', group: 'chinese', lang: 'chinese', label: 'gbk', ceilings: [] },
  { id: 'zh-gb18030', title: 'Simplified Chinese with four-byte characters, gb18030', group: 'chinese', lang: 'chinese-ext', label: 'gb18030', ceilings: [] },
  { id: 'zh-big5', title: 'Traditional Chinese, big5', group: 'chinese', lang: 'traditional', label: 'big5', ceilings: [] },
  { id: 'ko-euckr', title: 'Korean, euc-kr', group: 'korean', lang: 'korean', label: 'euc-kr', ceilings: [] },
  { id: 'multi-utf8', title: 'Multilingual, utf-8', group: 'multi', lang: 'multi', label: 'utf-8', ceilings: ['utf8'] },
  // encode() with a UTF-16 label writes UTF-8 by definition, so this text is
  // only decoded; its encode counterpart is multi-utf8.
  { id: 'multi-utf16le', title: 'Multilingual, utf-16le', group: 'multi', lang: 'multi', label: 'utf-16le', ceilings: ['utf16le'], decodeOnly: true },
];

const PAIR_CASES = [
  { id: 'ja-sjis-utf8', title: 'Japanese, shift_jis → utf-8', group: 'japanese', lang: 'japanese', from: 'shift_jis', to: 'utf-8' },
  { id: 'zh-utf8-gbk', title: 'Simplified Chinese, utf-8 → gbk', group: 'chinese', lang: 'chinese', from: 'utf-8', to: 'gbk' },
  { id: 'latin-1252-utf8', title: 'Latin with accents, windows-1252 → utf-8', group: 'latin', lang: 'latin', from: 'windows-1252', to: 'utf-8' },
  { id: 'ja-sjis-same', title: 'Japanese, shift_jis → sjis (same encoding)', group: 'japanese', lang: 'japanese', from: 'shift_jis', to: 'sjis', same: true, toEnc: 'shift_jis' },
];

const CJK = new Set(['japanese', 'chinese', 'korean']);

// Builds the runnable form of one case at one size: its input, its expected
// result and its contenders. `times` repeats the 1 MiB corpus (64 MiB).
function build(op, c, sizeTag) {
  const base = sizeTag === '64m' ? '1m' : sizeTag;
  const times = sizeTag === '64m' ? 64 : 1;
  const rep = (b) => (times === 1 ? b : repeatBuffer(b, times));
  if (op === 'decode' || op === 'encode') {
    const corpus = getCorpus(c.lang, c.label, base);
    const bytes = rep(corpus.bytes(c.label));
    const text = times === 1 ? corpus.text : materialize(rep(corpus.textBuf), corpus.oneByte);
    const oneByte = corpus.oneByte;
    if (op === 'decode') {
      return {
        input: bytes,
        expected: text,
        bytes: bytes.length,
        chars: text.length,
        inMemory: bytes.length,
        outMemory: text.length * (oneByte ? 1 : 2),
        contenders: decodeContenders(c.label, c.ceilings),
      };
    }
    return {
      input: text,
      expected: bytes,
      bytes: bytes.length,
      chars: text.length,
      inMemory: text.length * (oneByte ? 1 : 2),
      outMemory: bytes.length,
      contenders: encodeContenders(c.label, c.ceilings, bytes),
    };
  }
  const corpus = getCorpus(c.lang, c.from, base);
  const input = rep(corpus.bytes(c.from));
  const expected = c.same ? input : rep(corpus.bytes(c.to));
  return {
    input,
    expected,
    bytes: input.length,
    chars: corpus.chars * times,
    inMemory: input.length,
    outMemory: expected.length,
    contenders: transcodeContenders(c.from, c.to),
  };
}

function casesFor(op) {
  if (op === 'transcode') return PAIR_CASES;
  if (op === 'encode') return CODEC_CASES.filter((c) => !c.decodeOnly);
  return CODEC_CASES;
}

function findCase(op, id) {
  const c = casesFor(op).find((x) => x.id === id);
  if (!c) throw new Error(`no ${op} case ${id}`);
  return c;
}

// The goal for this module in one case, or null. kind 'speed': our speed
// over the reference's is at least `min`; kind 'time': our time per call
// over the reference's is at most `max`. ref 'peer' is the fastest correct
// peer; any other ref names a contender of the case.
function goalFor(op, c, sizeTag) {
  if (sizeTag === '64b') {
    if (op === 'decode') {
      if (c.group === 'ascii') return { kind: 'time', ref: 'TextDecoder', max: 1.5 };
      if (CJK.has(c.group) || c.group === 'multi') return { kind: 'time', ref: 'TextDecoder', max: 1 };
      return null;
    }
    if (op === 'encode') return { kind: 'time', ref: '@exodus/bytes', max: 1 };
    return null;
  }
  if (sizeTag === '1m') {
    if (op === 'decode') {
      if (c.group === 'ascii') return { kind: 'speed', ref: 'buf.toString(latin1)', min: 0.9 };
      if (c.id === 'multi-utf16le') return { kind: 'speed', ref: 'buf.toString(utf16le)', min: 1 };
      if (CJK.has(c.group) || c.group === 'multi' || c.group === 'latin') return { kind: 'speed', ref: 'peer', min: 3 };
      return null;
    }
    if (op === 'encode') {
      if (CJK.has(c.group)) return { kind: 'speed', ref: 'peer', min: 2 };
      if (c.group === 'ascii') return { kind: 'speed', ref: 'peer', min: 1 };
      if (c.id === 'multi-utf8') return { kind: 'speed', ref: 'Buffer.from(s,utf8)', min: 1 };
      return null;
    }
    if (c.same) return { kind: 'speed', ref: 'Buffer copy', min: 0.8 };
    return { kind: 'speed', ref: 'peer', min: 4 };
  }
  // 64 MiB: throughput holds up against our own 1 MiB figure, and the peak
  // memory stays within output plus one intermediate of the same order.
  return { kind: 'growth', min: 0.8 };
}

function describeGoal(g) {
  if (!g) return '';
  const ref = g.ref === 'peer' ? 'best peer' : g.ref;
  if (g.kind === 'speed') return `≥${g.min}× ${ref}`;
  if (g.kind === 'time') return `time ≤${g.max}× ${ref}`;
  return `≥${g.min}× own 1 MiB MB/s`;
}

module.exports = {
  OPS,
  SIZE_TAGS,
  SIZE_NAMES,
  CODEC_CASES,
  PAIR_CASES,
  casesFor,
  findCase,
  build,
  goalFor,
  describeGoal,
};
