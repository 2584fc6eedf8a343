#!/usr/bin/env node
'use strict';
// `npm run bench:api`: the stateful API against its references, side by
// side in one process (the machine is shared and noisy, so only ratios of
// contenders timed in alternation are reported):
//
// - TextDecoder.decode of a whole 1 MiB input against this module's decode()
//   and Node's TextDecoder; at 64 B against Node's TextDecoder;
// - at 64 B, LegacyTextEncoder.encode and encodeInto (into a preallocated
//   buffer) against @exodus/bytes' encoders, TextEncoder.encode against
//   Node's;
// - the Node.js streams in 64 KiB chunks against the one-shot functions and
//   against iconv-lite's decodeStream/encodeStream.
//
//   node bench/api.js [--quick] [--case WORD,...]

const path = require('node:path');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const { init, getCorpus } = require('./lib/corpus');

const quick = process.argv.includes('--quick');
const caseArg = process.argv.indexOf('--case');
const words = caseArg === -1 ? null : process.argv[caseArg + 1].split(',');

const ours = require(path.join(__dirname, '..'));
const iconv = require('iconv-lite');

const CASES = [
  { id: 'ascii-1252', lang: 'ascii', label: 'windows-1252' },
  { id: 'latin-1252', lang: 'latin', label: 'windows-1252' },
  { id: 'ja-sjis', lang: 'japanese', label: 'shift_jis' },
  { id: 'ja-eucjp', lang: 'japanese', label: 'euc-jp' },
  { id: 'zh-gbk', lang: 'chinese', label: 'gbk' },
  { id: 'zh-big5', lang: 'traditional', label: 'big5' },
  { id: 'ko-euckr', lang: 'korean', label: 'euc-kr' },
  { id: 'multi-utf8', lang: 'multi', label: 'utf-8' },
].filter((c) => !words || words.some((w) => c.id.includes(w) || c.label.includes(w)));
const EAST_ASIAN = new Set(['japanese', 'chinese', 'traditional', 'korean']);

// Median time per call (ns) of each function, timed in alternating rounds.
function timeSync(fns, { rounds = quick ? 5 : 11, sampleNs = quick ? 20e6 : 50e6 } = {}) {
  const samples = fns.map(() => []);
  for (const fn of fns) for (let i = 0; i < 200; i++) fn();
  for (let r = 0; r < rounds; r++) {
    // Each round starts with another contender, so that none always pays
    // for the garbage of the one before it.
    fns.forEach((_, i) => {
      const k = (i + r) % fns.length;
      const fn = fns[k];
      let calls = 0;
      const start = process.hrtime.bigint();
      let elapsed = 0;
      while (elapsed < sampleNs) {
        for (let i = 0; i < 16; i++) fn();
        calls += 16;
        elapsed = Number(process.hrtime.bigint() - start);
      }
      samples[k].push(elapsed / calls);
    });
  }
  return samples.map((s) => s.sort((a, b) => a - b)[s.length >> 1]);
}

async function timeAsync(fns, { rounds = quick ? 3 : 7 } = {}) {
  const samples = fns.map(() => []);
  for (const fn of fns) await fn();
  for (let r = 0; r < rounds; r++) {
    for (let i = 0; i < fns.length; i++) {
      const k = (i + r) % fns.length;
      const start = process.hrtime.bigint();
      await fns[k]();
      samples[k].push(Number(process.hrtime.bigint() - start));
    }
  }
  return samples.map((s) => s.sort((a, b) => a - b)[s.length >> 1]);
}

const ratio = (x) => `${x.toFixed(2)}×`;
const rows = [];
function report(group, id, what, value, goal) {
  const met = goal ? (goal.min !== undefined ? value >= goal.min : value <= goal.max) : null;
  const goalText = goal ? (goal.min !== undefined ? `≥${goal.min}×` : `≤${goal.max}×`) : '';
  rows.push({ group, id, what, value, goal: goalText, met });
  console.log(`${group.padEnd(10)} ${id.padEnd(11)} ${what.padEnd(58)} ${ratio(value).padStart(7)} ${goalText.padEnd(6)} ${met === null ? '' : met ? 'met' : 'NOT MET'}`);
}

function chunksOf(bytes, size) {
  const out = [];
  for (let at = 0; at < bytes.length; at += size) out.push(bytes.subarray(at, at + size));
  return out;
}

function sink(objectMode) {
  return new Writable({ objectMode, write(_c, _e, cb) { cb(); } });
}

async function main() {
  await init();
  console.log(`node ${process.version}; ratios of median times, contenders alternating (${quick ? 'quick' : 'full'})\n`);

  for (const c of CASES) {
    const big = getCorpus(c.lang, c.label, '1m');
    const small = getCorpus(c.lang, c.label, '64b');
    const bytes = big.bytes(c.label);
    const bytes64 = small.bytes(c.label);
    const text64 = small.text;
    const td = new ours.TextDecoder(c.label);
    const node = new TextDecoder(c.label);

    // TextDecoder.decode, whole input.
    let [mine, own, theirs] = timeSync([() => td.decode(bytes), () => ours.decode(bytes, c.label), () => node.decode(bytes)]);
    report('decode', c.id, 'TextDecoder.decode 1 MiB, speed vs our decode()', own / mine, { min: 0.95 });
    report('decode', c.id, 'TextDecoder.decode 1 MiB, speed vs Node\'s TextDecoder', theirs / mine, EAST_ASIAN.has(c.lang) ? { min: 3 } : null);
    [mine, theirs] = timeSync([() => td.decode(bytes64), () => node.decode(bytes64)]);
    report('decode', c.id, 'TextDecoder.decode 64 B, time vs Node\'s TextDecoder', mine / theirs, { max: 1.5 });

    // Encoders at 64 B.
    if (c.label !== 'utf-8') {
      const exodus = await exodusEncoder(c.label);
      const le = new ours.LegacyTextEncoder(c.label);
      const room = new Uint8Array(256);
      if (exodus) {
        [mine, theirs] = timeSync([() => le.encode(text64), () => exodus(text64)]);
        report('encode', c.id, 'LegacyTextEncoder.encode 64 B, speed vs @exodus/bytes', theirs / mine, { min: 1 });
        [mine, theirs] = timeSync([() => le.encodeInto(text64, room), () => exodus(text64)]);
        report('encode', c.id, 'LegacyTextEncoder.encodeInto 64 B, speed vs @exodus/bytes', theirs / mine, { min: 1.5 });
      }
    } else {
      const te = new ours.TextEncoder();
      const nte = new TextEncoder();
      [mine, theirs] = timeSync([() => te.encode(text64), () => nte.encode(text64)]);
      report('encode', c.id, 'TextEncoder.encode 64 B, speed vs Node\'s TextEncoder', theirs / mine, { min: 1 });
    }

    // Streams: 16 MiB in 64 KiB chunks.
    if (c.lang === 'ascii') continue;
    const input = Buffer.concat(Array.from({ length: quick ? 4 : 16 }, () => bytes));
    const chunks = chunksOf(input, 64 * 1024);
    const streamGoal = EAST_ASIAN.has(c.lang) ? { min: 3 } : null;
    const ic = iconv.encodingExists(c.label);
    const decodeRuns = [
      () => pipeline(Readable.from(chunks), ours.createDecodeStream(c.label), sink(true)),
      () => { ours.decode(input, c.label); return Promise.resolve(); },
    ];
    if (ic) decodeRuns.push(() => pipeline(Readable.from(chunks), iconv.decodeStream(c.label), sink(true)));
    const d = await timeAsync(decodeRuns);
    report('stream', c.id, 'createDecodeStream, 64 KiB chunks, speed vs one-shot decode()', d[1] / d[0], { min: 0.8 });
    if (ic) report('stream', c.id, 'createDecodeStream, speed vs iconv-lite decodeStream', d[2] / d[0], streamGoal);
    if (c.label !== 'utf-8') {
      const transcodeRuns = [
        () => pipeline(Readable.from(chunks), ours.createTranscodeStream(c.label, 'utf-8'), sink(false)),
        () => { ours.encodeWithBuffer(input, c.label, 'utf-8'); return Promise.resolve(); },
      ];
      if (ic) transcodeRuns.push(() => pipeline(Readable.from(chunks), iconv.decodeStream(c.label), iconv.encodeStream('utf-8'), sink(false)));
      const t = await timeAsync(transcodeRuns);
      report('stream', c.id, `createTranscodeStream to utf-8, speed vs one-shot encodeWithBuffer()`, t[1] / t[0], { min: 0.8 });
      if (ic) report('stream', c.id, 'createTranscodeStream, speed vs iconv-lite decode+encodeStream', t[2] / t[0], streamGoal);
      const text = big.text.repeat(quick ? 4 : 16);
      const textChunks = [];
      for (let at = 0; at < text.length; at += 32 * 1024) textChunks.push(text.slice(at, at + 32 * 1024));
      const encodeRuns = [
        () => pipeline(Readable.from(textChunks), ours.createEncodeStream(c.label), sink(false)),
        () => { ours.encode(text, c.label); return Promise.resolve(); },
      ];
      if (ic) encodeRuns.push(() => pipeline(Readable.from(textChunks), iconv.encodeStream(c.label), sink(false)));
      const e = await timeAsync(encodeRuns);
      report('stream', c.id, 'createEncodeStream, 32 Ki-unit chunks, speed vs one-shot encode()', e[1] / e[0], { min: 0.8 });
      if (ic) report('stream', c.id, 'createEncodeStream, speed vs iconv-lite encodeStream', e[2] / e[0], streamGoal);
    }
  }
  const missed = rows.filter((r) => r.met === false);
  console.log(`\n${rows.filter((r) => r.met).length} goals met, ${missed.length} not met`);
}

let exodusLib = null;
async function exodusEncoder(label) {
  if (!exodusLib) {
    exodusLib = { single: await import('@exodus/bytes/single-byte.js'), multi: await import('@exodus/bytes/multi-byte.js') };
  }
  if (label === 'windows-1252') return exodusLib.single.windows1252fromString;
  try {
    return exodusLib.multi.createMultibyteEncoder(label);
  } catch {
    return null;
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
