'use strict';
// Finds and loads one of the package's native modules by its base name
// (`whatwg_transcode`, the three functions; `whatwg_transcode_stream`, the
// stateful API).
//
// A module is the first of:
// 1. the file named by its environment variable (WHATWG_TRANSCODE_ADDON for
//    whatwg_transcode, WHATWG_TRANSCODE_STREAM_ADDON for
//    whatwg_transcode_stream), for example a sanitizer build; when it is set,
//    nothing else is tried;
// 2. build/Release/<name>.node, compiled from source in the package directory
//    (by tools/build-from-source.js, or by `npx cmake-js compile` in a clone);
// 3. <name>.node in this platform's binary package (PLATFORMS below), an
//    optional dependency that npm installs only where its os, cpu and libc
//    fields match. A Node-API binary serves every supported Node version.
// 4. the WebAssembly build, with the same functions, where neither of the
//    above is there: wasm/ built in a clone (npm run build:wasm), else the
//    package @whatwg-transcode/wasm when it is installed.
//    WHATWG_TRANSCODE_WASM=1 picks it before them.
// A build of one's own comes before the binary package so that it is never
// shadowed by the binary it was built to replace. A file that exists but
// fails to load is reported as it is, rather than skipped. implementation()
// tells which of the two kinds a module came from.
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');

const ENVIRONMENT = {
  whatwg_transcode: 'WHATWG_TRANSCODE_ADDON',
  whatwg_transcode_stream: 'WHATWG_TRANSCODE_STREAM_ADDON',
};

// Every platform with a binary package: the package's directory under npm/
// and its name, and the values of process.platform, process.arch and (on
// Linux) the C library it runs on. tools/platform-packages.js writes each
// package's manifest from this table.
const PLATFORMS = [
  { dir: 'linux-x64', os: 'linux', cpu: 'x64', libc: 'glibc' },
  { dir: 'linux-arm64', os: 'linux', cpu: 'arm64', libc: 'glibc' },
  { dir: 'linux-x64-musl', os: 'linux', cpu: 'x64', libc: 'musl' },
  { dir: 'linux-arm64-musl', os: 'linux', cpu: 'arm64', libc: 'musl' },
  { dir: 'win32-x64', os: 'win32', cpu: 'x64' },
  { dir: 'darwin-x64', os: 'darwin', cpu: 'x64' },
  { dir: 'darwin-arm64', os: 'darwin', cpu: 'arm64' },
].map((p) => ({ ...p, name: `@whatwg-transcode/${p.dir}` }));

// 'glibc' or 'musl' on Linux, undefined elsewhere. ldd names its C library
// in its own text on both; the diagnostic report, which only glibc builds of
// Node fill with a glibc version, answers where ldd is absent.
function libcFamily() {
  if (process.platform !== 'linux') return undefined;
  try {
    const ldd = fs.readFileSync('/usr/bin/ldd', 'latin1');
    if (ldd.includes('musl')) return 'musl';
    if (/GNU C Library|GLIBC|glibc/.test(ldd)) return 'glibc';
  } catch {
    // no ldd: ask the report
  }
  const report = process.report && typeof process.report.getReport === 'function' ? process.report.getReport() : null;
  const header = report && (typeof report === 'string' ? JSON.parse(report) : report).header;
  return header && header.glibcVersionRuntime ? 'glibc' : 'musl';
}

// This process's platform: its name as the table writes it and the table's
// entry for it (undefined when no binary package serves it).
function hostPlatform() {
  const libc = libcFamily();
  const platform = PLATFORMS.find((p) => p.os === process.platform && p.cpu === process.arch && p.libc === libc);
  return { label: `${process.platform}-${process.arch}${libc ? ` (${libc})` : ''}`, libc, platform };
}

// The one command that builds the modules from source in this package.
function buildCommand() {
  const script = path.join(root, 'tools', 'build-from-source.js');
  return `node ${/\s/.test(script) ? `"${script}"` : script}`;
}

function notFound(name, host, looked) {
  const lines = [`whatwg-transcode: no native module ${name} for ${host.label}. Looked for:`];
  for (const [where, what] of looked) lines.push(`  ${where} (${what})`);
  if (host.platform) {
    lines.push(
      `It comes in the package ${host.platform.name}, an optional dependency that npm installs only on ${host.platform.dir}. It is missing when:`,
      '  - optional dependencies were left out (npm install --omit=optional or --no-optional, or a package manager set to skip them): install again without that;',
      '  - node_modules or its lockfile came from another platform (for example copied from macOS into a Linux container): delete node_modules and run npm install on this machine.',
      `Or build it from source (CMake 3.20 or later, a C++20 compiler and make): ${buildCommand()}`,
    );
  } else if (host.libc === 'musl') {
    lines.push(
      `There is no binary package for ${host.label} (musl packages are built for x64 and arm64): build from source with`,
      `  ${buildCommand()}`,
      'which needs CMake 3.20 or later, a C++20 compiler and make (on Alpine: apk add cmake g++ make).',
    );
  } else {
    lines.push(
      `There is no binary package for ${host.label}: build from source with`,
      `  ${buildCommand()}`,
      'which needs CMake 3.20 or later, a C++20 compiler and make or Ninja.',
    );
  }
  const error = new Error(lines.join('\n'));
  error.code = 'MODULE_NOT_FOUND';
  return error;
}

// The part of the WebAssembly build that stands in for each module.
const WASM_PARTS = { whatwg_transcode: 'core', whatwg_transcode_stream: 'stream' };
const loaded = {};

const WASM_PACKAGE = '@whatwg-transcode/wasm';

// The WebAssembly build's loader (wasm/node.js), or null when there is none.
function wasmLoader() {
  if (fs.existsSync(path.join(root, 'wasm', 'whatwg_transcode.wasm'))) return path.join(root, 'wasm', 'node.js');
  try {
    return require.resolve(WASM_PACKAGE);
  } catch {
    return null;
  }
}

function loadWasm(name, loader = wasmLoader()) {
  if (loader === null) {
    throw new Error(`whatwg-transcode: WHATWG_TRANSCODE_WASM=1 asks for the WebAssembly build, which is missing: install ${WASM_PACKAGE}, or in a clone run npm run build:wasm`);
  }
  const part = require(loader).load()[WASM_PARTS[name]];
  loaded[name] = 'wasm';
  return part;
}

function load(name) {
  const variable = ENVIRONMENT[name];
  if (variable === undefined) throw new Error(`whatwg-transcode: no native module is called ${name}`);
  if (process.env.WHATWG_TRANSCODE_WASM === '1' && !process.env[variable]) return loadWasm(name);
  loaded[name] = 'native';
  if (process.env[variable]) return require(path.resolve(process.env[variable]));
  const file = `${name}.node`;
  const built = path.join(root, 'build', 'Release', file);
  if (fs.existsSync(built)) return require(built);
  const host = hostPlatform();
  const looked = [[built, 'built from source']];
  if (host.platform) {
    let binary = null;
    try {
      binary = require.resolve(`${host.platform.name}/${file}`);
    } catch {
      // not installed
    }
    if (binary) return require(binary);
    looked.push([`${host.platform.name}/${file}`, `the binary package for ${host.platform.dir}`]);
  }
  const loader = wasmLoader();
  if (loader !== null) return loadWasm(name, loader);
  throw notFound(name, host, looked);
}

// 'native' or 'wasm': what load(name) gave (undefined before it ran).
function implementation(name) {
  return loaded[name];
}

// The base names of the native modules, as a binary package holds them.
const MODULES = Object.keys(ENVIRONMENT);

module.exports = { load, implementation, MODULES, PLATFORMS, hostPlatform };
