#!/usr/bin/env node
// `npm run release:check`: refuses a set of packages that would break an
// install. Every binary package that the main package lists in its
// optionalDependencies must be there, in DIR/<platform>/ (npm/ by default),
// with the manifest tools/platform-packages.js writes and every .node file
// that manifest names, each a shared library for the platform's own system
// and CPU as its header says:
//
//   ELF      class 64, little-endian, a shared object, the machine (x86-64,
//            AArch64), an OS ABI of System V or Linux, and the C library it
//            was linked against: libc.so.6 is glibc's; libc.so or
//            libc.musl-<arch>.so.1 is musl's
//   PE       PE32+, a DLL, the machine (x64, ARM64)
//   Mach-O   64-bit, a bundle or dylib, the CPU (x86_64, arm64); a
//            universal file must hold a slice of that CPU
//
// yarn 1 fails a whole install when one listed package is missing from the
// registry, and a package published without its binary, or with another
// platform's, fails at the first require: both are caught here, before
// anything is published.
//
//   node tools/release-check.js [--dir DIR]
//
// As a module: describeBinary(bytes) reads a header; checkRelease({ main,
// dir }) returns the problems of a set (an empty list when it may go out).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { PLATFORMS } = require('../lib/core/native.js');
const { manifest } = require('./platform-packages.js');

const root = path.join(__dirname, '..');

const ELF_MACHINES = { 0x03: 'ia32', 0x28: 'arm', 0x3e: 'x64', 0xb7: 'arm64' };
const ELF_OSABI = { 0: 'System V', 3: 'Linux', 9: 'FreeBSD' };
const PE_MACHINES = { 0x014c: 'ia32', 0x8664: 'x64', 0xaa64: 'arm64' };
const MACHO_CPUS = { 0x01000007: 'x64', 0x0100000c: 'arm64', 7: 'ia32', 12: 'arm' };
const MACHO_TYPES = { 1: 'object', 2: 'executable', 6: 'dylib', 8: 'bundle' };

// What the header of a file says: { format, cpu, bits, shared, ... }, or
// { format: null } for a file of no format known here.
function describeBinary(bytes) {
  const b = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (b.length >= 64 && b.readUInt32BE(0) === 0x7f454c46) return describeElf(b);
  if (b.length >= 64 && b.readUInt16LE(0) === 0x5a4d) return describePe(b);
  if (b.length >= 32 && (b.readUInt32LE(0) === 0xfeedfacf || b.readUInt32LE(0) === 0xfeedface)) return describeMachO(b);
  if (b.length >= 8 && b.readUInt32BE(0) === 0xcafebabe) return describeUniversal(b);
  return { format: null };
}

function describeElf(b) {
  const bits = b[4] === 2 ? 64 : b[4] === 1 ? 32 : null;
  const littleEndian = b[5] === 1;
  const facts = {
    format: 'elf',
    bits,
    littleEndian,
    osAbi: ELF_OSABI[b[7]] || `OS ABI ${b[7]}`,
    cpu: undefined,
    shared: false,
    needed: [],
    libc: undefined,
  };
  if (bits !== 64 || !littleEndian) return facts;
  facts.cpu = ELF_MACHINES[b.readUInt16LE(18)] || `machine 0x${b.readUInt16LE(18).toString(16)}`;
  facts.shared = b.readUInt16LE(16) === 3; // ET_DYN
  // The NEEDED entries of the dynamic segment; its string table is found by
  // address, which the loadable segments map to file offsets.
  const phoff = Number(b.readBigUInt64LE(32));
  const phentsize = b.readUInt16LE(54);
  const phnum = b.readUInt16LE(56);
  const loads = [];
  let dynamic = null;
  for (let i = 0; i < phnum; i++) {
    const at = phoff + i * phentsize;
    if (at + 56 > b.length) break;
    const type = b.readUInt32LE(at);
    const offset = Number(b.readBigUInt64LE(at + 8));
    const vaddr = Number(b.readBigUInt64LE(at + 16));
    const filesz = Number(b.readBigUInt64LE(at + 32));
    if (type === 1) loads.push({ offset, vaddr, filesz });
    if (type === 2) dynamic = { offset, filesz };
  }
  if (!dynamic) return facts;
  const toOffset = (address) => {
    const seg = loads.find((s) => address >= s.vaddr && address < s.vaddr + s.filesz);
    return seg ? address - seg.vaddr + seg.offset : null;
  };
  const neededAt = [];
  let strtab = null;
  for (let at = dynamic.offset; at + 16 <= Math.min(b.length, dynamic.offset + dynamic.filesz); at += 16) {
    const tag = Number(b.readBigInt64LE(at));
    const value = Number(b.readBigUInt64LE(at + 8));
    if (tag === 0) break;
    if (tag === 1) neededAt.push(value);
    if (tag === 5) strtab = toOffset(value);
  }
  if (strtab === null) return facts;
  for (const at of neededAt) {
    const start = strtab + at;
    const end = b.indexOf(0, start);
    if (start < b.length && end > start) facts.needed.push(b.toString('latin1', start, end));
  }
  if (facts.needed.some((n) => /^libc\.so\.6$/.test(n))) facts.libc = 'glibc';
  else if (facts.needed.some((n) => /^libc(\.so|\.musl-[a-z0-9_]+\.so\.1)$/.test(n))) facts.libc = 'musl';
  return facts;
}

function describePe(b) {
  const at = b.readUInt32LE(0x3c);
  if (at + 24 > b.length || b.readUInt32BE(at) !== 0x50450000) return { format: null };
  const machine = b.readUInt16LE(at + 4);
  const characteristics = b.readUInt16LE(at + 22);
  const magic = at + 26 <= b.length ? b.readUInt16LE(at + 24) : 0;
  return {
    format: 'pe',
    bits: magic === 0x20b ? 64 : magic === 0x10b ? 32 : null,
    cpu: PE_MACHINES[machine] || `machine 0x${machine.toString(16)}`,
    shared: (characteristics & 0x2000) !== 0, // IMAGE_FILE_DLL
  };
}

function describeMachO(b) {
  const bits = b.readUInt32LE(0) === 0xfeedfacf ? 64 : 32;
  const cpu = b.readUInt32LE(4);
  const type = MACHO_TYPES[b.readUInt32LE(12)] || `file type ${b.readUInt32LE(12)}`;
  return { format: 'macho', bits, cpu: MACHO_CPUS[cpu] || `CPU 0x${cpu.toString(16)}`, shared: type === 'bundle' || type === 'dylib', type };
}

// A universal file: the slices' CPUs, and the slices read as Mach-O.
function describeUniversal(b) {
  const count = b.readUInt32BE(4);
  // Java class files share the magic number; they give a version here.
  if (count === 0 || count > 16) return { format: null };
  const slices = [];
  for (let i = 0; i < count && 8 + i * 20 + 20 <= b.length; i++) {
    const offset = b.readUInt32BE(8 + i * 20 + 8);
    const size = b.readUInt32BE(8 + i * 20 + 12);
    slices.push(describeBinary(b.subarray(offset, offset + size)));
  }
  return { format: 'macho', universal: true, slices, bits: 64, cpu: slices.map((s) => s.cpu).join('+'), shared: slices.every((s) => s.shared) };
}

// The problems of one binary for `platform` (an entry of lib/core/native.js's
// table), given what describeBinary says of it.
function binaryProblems(platform, facts) {
  const want = { linux: 'elf', win32: 'pe', darwin: 'macho' }[platform.os];
  if (!facts.format) return ['is no ELF, PE or Mach-O file'];
  if (facts.format !== want) return [`is a ${facts.format} file, where ${platform.dir} loads ${want}`];
  const problems = [];
  if (facts.universal) {
    if (!facts.slices.some((s) => s.cpu === platform.cpu && s.bits === 64 && s.shared)) {
      problems.push(`is a universal file with no 64-bit ${platform.cpu} library slice (it holds ${facts.cpu})`);
    }
    return problems;
  }
  if (facts.bits !== 64) problems.push(`is ${facts.bits ? `${facts.bits}-bit` : 'of no known class'}${facts.littleEndian === false ? ', big-endian' : ''}`);
  if (facts.cpu !== platform.cpu) problems.push(`is built for ${facts.cpu || 'an unknown CPU'}, not ${platform.cpu}`);
  if (!facts.shared) problems.push('is not a shared library');
  if (facts.format === 'elf') {
    if (!['System V', 'Linux'].includes(facts.osAbi)) problems.push(`has the OS ABI ${facts.osAbi}, not Linux's`);
    if (facts.libc !== platform.libc) {
      problems.push(`is linked against ${facts.libc || `no known C library (needs ${facts.needed.join(', ') || 'nothing'})`}, not ${platform.libc}`);
    }
  }
  return problems;
}

// The problems of the set: the main package's manifest `main`, and `dir`
// holding a directory per binary package.
function checkRelease({ main, dir }) {
  const problems = [];
  const listed = Object.entries(main.optionalDependencies || {});
  if (listed.length === 0) problems.push('the main package lists no binary package');
  for (const [name, version] of listed) {
    const platform = PLATFORMS.find((p) => p.name === name);
    if (!platform) {
      problems.push(`${name}: listed, but no platform of lib/core/native.js has that package`);
      continue;
    }
    if (version !== main.version) problems.push(`${name}: listed at ${version}, not at the main package's version ${main.version}`);
    const where = path.join(dir, platform.dir);
    const file = path.join(where, 'package.json');
    if (!fs.existsSync(file)) {
      problems.push(`${name}: listed, but ${path.relative(process.cwd(), file) || file} is missing`);
      continue;
    }
    const found = JSON.parse(fs.readFileSync(file, 'utf8'));
    const expected = manifest(platform);
    for (const key of ['name', 'version', 'os', 'cpu', 'libc', 'files']) {
      const want = key === 'version' ? main.version : expected[key];
      if (JSON.stringify(found[key]) !== JSON.stringify(want)) {
        problems.push(`${name}: its manifest's ${key} is ${JSON.stringify(found[key])}, not ${JSON.stringify(want)}`);
      }
    }
    for (const binary of found.files || []) {
      const at = path.join(where, binary);
      if (!fs.existsSync(at)) {
        problems.push(`${name}: ${binary} is missing`);
        continue;
      }
      for (const p of binaryProblems(platform, describeBinary(fs.readFileSync(at)))) problems.push(`${name}: ${binary} ${p}`);
    }
  }
  return problems;
}

module.exports = { describeBinary, binaryProblems, checkRelease };

if (require.main === module) {
  const args = process.argv.slice(2);
  let dir = path.join(root, 'npm');
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--dir' && i + 1 < args.length) dir = path.resolve(args[++i]);
    else {
      process.stderr.write('usage: node tools/release-check.js [--dir DIR]\n');
      process.exit(2);
    }
  }
  const main = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const problems = checkRelease({ main, dir });
  for (const p of problems) process.stderr.write(`release-check: ${p}\n`);
  if (problems.length) {
    process.stderr.write(`release-check: refused; nothing may be published (${problems.length} problem${problems.length === 1 ? '' : 's'})\n`);
    process.exit(1);
  }
  const names = Object.keys(main.optionalDependencies);
  process.stdout.write(`release-check: ${names.length} binary packages, each with its binaries for its platform: ${names.join(', ')}\n`);
}
