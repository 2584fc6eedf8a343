'use strict';
// The contenders of each case: this module, the peer libraries, and Node's
// own paths as ceilings.
//
// A contender is { name, role, fn, check }: `role` is 'ours', 'peer' or
// 'ceiling'; `fn(input)` does one call; `check` is false for ceilings whose
// output is of another kind than the case's (a plain Buffer copy). A peer that
// cannot do a case (TextEncoder only writes UTF-8, iconv-lite has no
// ISO-2022-JP) is left out of it. Libraries that fail to load leave a
// contender whose fn throws the load error, so every case shows it.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const OURS = 'whatwg-transcode';
const ADDON_ENV = 'WHATWG_TRANSCODE_ADDON';

let libs = null;

function moduleRoot(modulePath) {
  return path.resolve(modulePath || path.join(__dirname, '..', '..'));
}

// The native file the module loads: the one named by WHATWG_TRANSCODE_ADDON,
// or build/Release/whatwg_transcode.node beside its index.js.
function addonFile(root) {
  if (process.env[ADDON_ENV]) return path.resolve(process.env[ADDON_ENV]);
  return path.join(root, 'build', 'Release', 'whatwg_transcode.node');
}

function fingerprint(file) {
  try {
    const st = fs.statSync(file);
    const sha = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex').slice(0, 12);
    return { file, sha256: sha, bytes: st.size, modified: st.mtime.toISOString() };
  } catch {
    return null;
  }
}

// A rebuild during a run would otherwise mix two builds in one report (the
// 64 MiB children load the module afresh), or overwrite a file this process
// has mapped. So the parent copies the addon once and points itself and its
// children at the copy. Returns a function that removes the copy.
function snapshotAddon(modulePath, dir) {
  if (process.env[ADDON_ENV]) return () => {};
  const src = addonFile(moduleRoot(modulePath));
  if (!fs.existsSync(src)) return () => {};
  fs.mkdirSync(dir, { recursive: true });
  const copy = path.join(dir, `addon-${process.pid}.node`);
  fs.copyFileSync(src, copy);
  process.env[ADDON_ENV] = copy;
  return () => {
    try {
      fs.unlinkSync(copy);
    } catch {
      // already gone
    }
  };
}

// Loads this module (from `modulePath`, the repository root by default) and
// the peer libraries once.
async function loadLibraries(modulePath) {
  if (libs) return libs;
  libs = {};
  const root = moduleRoot(modulePath);
  libs.oursPath = root;
  libs.addon = fingerprint(addonFile(root));
  try {
    libs.ours = require(root);
    for (const f of ['encode', 'decode', 'encodeWithBuffer']) {
      if (typeof libs.ours[f] !== 'function') throw new Error(`the module exports no function ${f}`);
    }
  } catch (e) {
    libs.oursError = firstLine(e);
  }
  try {
    libs.iconv = require('iconv-lite');
  } catch (e) {
    libs.iconvError = firstLine(e);
  }
  try {
    libs.exodus = {
      utf8: await import('@exodus/bytes/utf8.js'),
      utf16: await import('@exodus/bytes/utf16.js'),
      single: await import('@exodus/bytes/single-byte.js'),
      multi: await import('@exodus/bytes/multi-byte.js'),
    };
  } catch (e) {
    libs.exodusError = firstLine(e);
  }
  return libs;
}

function firstLine(e) {
  return String((e && e.message) || e).split('\n')[0];
}

function failing(message) {
  return () => {
    throw new Error(message);
  };
}

const MULTI_BYTE = new Set(['gbk', 'gb18030', 'big5', 'euc-jp', 'iso-2022-jp', 'shift_jis', 'euc-kr']);

// @exodus/bytes offers strict (throwing) decoders per family.
function exodusDecoder(label) {
  const x = libs.exodus;
  if (label === 'utf-8') return x.utf8.utf8toString;
  if (label === 'utf-16le') return (b) => x.utf16.utf16toString(b, 'uint8-le');
  if (label === 'windows-1252') return x.single.windows1252toString;
  if (MULTI_BYTE.has(label)) return x.multi.createMultibyteDecoder(label);
  return null;
}

function exodusEncoder(label) {
  const x = libs.exodus;
  if (label === 'utf-8') return x.utf8.utf8fromString;
  if (label === 'windows-1252') return x.single.windows1252fromString;
  if (MULTI_BYTE.has(label)) return x.multi.createMultibyteEncoder(label);
  return null;
}

function iconvHas(label) {
  return libs.iconv && libs.iconv.encodingExists(label);
}

function nodeDecoder(label) {
  try {
    return new TextDecoder(label, { fatal: true });
  } catch {
    return null;
  }
}

function oursContender(make) {
  if (libs.oursError) return { name: OURS, role: 'ours', fn: failing(libs.oursError), check: true };
  return { name: OURS, role: 'ours', fn: make(libs.ours), check: true };
}

// decode(bytes, label) -> string. The case gives the label and the ceilings
// that apply to its text.
function decodeContenders(label, ceilings) {
  const list = [];
  list.push(oursContender((m) => (b) => m.decode(b, label)));
  const td = nodeDecoder(label);
  if (td) list.push({ name: 'TextDecoder', role: 'peer', fn: (b) => td.decode(b), check: true });
  if (libs.iconvError) list.push({ name: 'iconv-lite', role: 'peer', fn: failing(libs.iconvError), check: true });
  else if (iconvHas(label)) list.push({ name: 'iconv-lite', role: 'peer', fn: (b) => libs.iconv.decode(b, label), check: true });
  if (libs.exodusError) list.push({ name: '@exodus/bytes', role: 'peer', fn: failing(libs.exodusError), check: true });
  else {
    const d = exodusDecoder(label);
    if (d) list.push({ name: '@exodus/bytes', role: 'peer', fn: (b) => d(b), check: true });
  }
  for (const c of ceilings) {
    if (c === 'latin1') list.push({ name: 'buf.toString(latin1)', role: 'ceiling', fn: (b) => b.toString('latin1'), check: true });
    if (c === 'utf8') list.push({ name: 'buf.toString(utf8)', role: 'ceiling', fn: (b) => b.toString('utf8'), check: true });
    if (c === 'utf16le') list.push({ name: 'buf.toString(utf16le)', role: 'ceiling', fn: (b) => b.toString('utf16le'), check: true });
  }
  list.push({ name: 'Buffer copy', role: 'ceiling', fn: (b) => Buffer.from(b), check: false });
  return list;
}

// encode(text, label) -> bytes. "Buffer copy" copies the expected output: a
// memory-bandwidth reference of the output's size.
function encodeContenders(label, ceilings, expectedBytes) {
  const list = [];
  list.push(oursContender((m) => (s) => m.encode(s, label)));
  if (label === 'utf-8') {
    const te = new TextEncoder();
    list.push({ name: 'TextEncoder', role: 'peer', fn: (s) => te.encode(s), check: true });
  }
  if (libs.iconvError) list.push({ name: 'iconv-lite', role: 'peer', fn: failing(libs.iconvError), check: true });
  else if (iconvHas(label)) list.push({ name: 'iconv-lite', role: 'peer', fn: (s) => libs.iconv.encode(s, label), check: true });
  if (libs.exodusError) list.push({ name: '@exodus/bytes', role: 'peer', fn: failing(libs.exodusError), check: true });
  else {
    const e = exodusEncoder(label);
    if (e) list.push({ name: '@exodus/bytes', role: 'peer', fn: (s) => e(s), check: true });
  }
  for (const c of ceilings) {
    if (c === 'latin1') list.push({ name: 'Buffer.from(s,latin1)', role: 'ceiling', fn: (s) => Buffer.from(s, 'latin1'), check: true });
    if (c === 'utf8') list.push({ name: 'Buffer.from(s,utf8)', role: 'ceiling', fn: (s) => Buffer.from(s, 'utf8'), check: true });
  }
  list.push({ name: 'Buffer copy', role: 'ceiling', fn: () => Buffer.from(expectedBytes), check: false });
  return list;
}

// encodeWithBuffer(bytes, from, to) -> bytes; the peers decode then encode.
function transcodeContenders(from, to) {
  const list = [];
  list.push(oursContender((m) => (b) => m.encodeWithBuffer(b, from, to)));
  const td = nodeDecoder(from);
  if (td && to === 'utf-8') {
    const te = new TextEncoder();
    list.push({ name: 'TextDecoder+TextEncoder', role: 'peer', fn: (b) => te.encode(td.decode(b)), check: true });
  }
  if (libs.iconvError) list.push({ name: 'iconv-lite', role: 'peer', fn: failing(libs.iconvError), check: true });
  else if (iconvHas(from) && iconvHas(to)) {
    const { iconv } = libs;
    list.push({ name: 'iconv-lite', role: 'peer', fn: (b) => iconv.encode(iconv.decode(b, from), to), check: true });
  }
  if (libs.exodusError) list.push({ name: '@exodus/bytes', role: 'peer', fn: failing(libs.exodusError), check: true });
  else {
    const d = exodusDecoder(canonical(from));
    const e = exodusEncoder(canonical(to));
    if (d && e) list.push({ name: '@exodus/bytes', role: 'peer', fn: (b) => e(d(b)), check: true });
  }
  list.push({ name: 'Buffer copy', role: 'ceiling', fn: (b) => Buffer.from(b), check: false });
  return list;
}

// The peers' own names for the labels the cases use.
function canonical(label) {
  return { sjis: 'shift_jis', latin1: 'windows-1252', utf8: 'utf-8' }[label] || label;
}

function fingerprintOf(modulePath) {
  return fingerprint(addonFile(moduleRoot(modulePath)));
}

module.exports = { OURS, loadLibraries, snapshotAddon, fingerprintOf, decodeContenders, encodeContenders, transcodeContenders };
