#!/usr/bin/env node
// Checks that built native modules load wherever their platform's Node.js
// does, with the platform's own tools:
//
//   node tools/check-binaries.js <platform> FILE.node...
//
// Linux (objdump -T, objdump -p, nm -D): no glibc symbol version above 2.28
// (the oldest glibc Node.js's own binaries run on), neither libstdc++ nor
// libgcc_s among the NEEDED libraries, and napi_register_module_v1 the only
// symbol exported. Linux on musl: the same one export, and musl's libc the
// only NEEDED library (as libc.so, which musl's loader takes for itself, or
// libc.musl-<arch>.so.1), with no glibc symbol version at all. Windows (x86_64-w64-mingw32-objdump -p): the same one
// export, and imports from system DLLs and node.exe only.
//
// As a module: checkBinary(platform, file) returns { facts, problems }, and
// toolsFor(platform) the tools it needs (null where one is missing).
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const GLIBC_MAX = [2, 28];
const EXPORT = 'napi_register_module_v1';
// DLLs every Windows has; anything else (libstdc++-6.dll, libgcc_s_seh-1.dll,
// libwinpthread-1.dll) would have to ship beside the module.
const WINDOWS_SYSTEM_DLL = /^(kernel32|msvcrt|ucrtbase|advapi32|user32|ws2_32|bcrypt|ntdll|shell32|ole32|dbghelp)\.dll$|^api-ms-win-/i;

const TOOLS = {
  'linux-x64': { objdump: ['x86_64-linux-gnu-objdump', 'objdump'], nm: ['x86_64-linux-gnu-nm', 'nm'] },
  'linux-arm64': { objdump: ['aarch64-linux-gnu-objdump'], nm: ['aarch64-linux-gnu-nm'] },
  // GNU objdump and nm read the ELF of either C library.
  'linux-x64-musl': { objdump: ['x86_64-linux-gnu-objdump', 'objdump'], nm: ['x86_64-linux-gnu-nm', 'nm'] },
  'linux-arm64-musl': { objdump: ['aarch64-linux-gnu-objdump'], nm: ['aarch64-linux-gnu-nm'] },
  'win32-x64': { objdump: ['x86_64-w64-mingw32-objdump'] },
};

function which(names) {
  for (const name of names) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      if (dir && fs.existsSync(path.join(dir, name))) return name;
    }
  }
  return null;
}

function toolsFor(platform) {
  const wanted = TOOLS[platform];
  if (!wanted) throw new Error(`no binary checks for ${platform}`);
  const found = {};
  for (const [tool, names] of Object.entries(wanted)) {
    found[tool] = which(names);
    if (!found[tool]) return null;
  }
  return found;
}

function output(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr.trim()}`);
  return r.stdout;
}

const compare = (a, b) => a[0] - b[0] || a[1] - b[1];

function checkLinux(tools, file, musl) {
  const problems = [];
  const versions = [...output(tools.objdump, ['-T', file]).matchAll(/\bGLIBC_(\d+)\.(\d+)(?:\.\d+)?\b/g)]
    .map((m) => [Number(m[1]), Number(m[2])]);
  const newest = versions.sort(compare).at(-1);
  if (newest && musl) problems.push(`needs GLIBC_${newest.join('.')}: a glibc symbol in a musl build`);
  else if (newest && compare(newest, GLIBC_MAX) > 0) {
    problems.push(`needs GLIBC_${newest.join('.')}, newer than GLIBC_${GLIBC_MAX.join('.')}`);
  }
  const needed = [...output(tools.objdump, ['-p', file]).matchAll(/^\s*NEEDED\s+(\S+)/gm)].map((m) => m[1]);
  for (const lib of needed) {
    if (musl && !/^libc(\.so|\.musl-[a-z0-9_]+\.so\.1)$/.test(lib)) problems.push(`needs ${lib}, where musl's libc is the only library a musl build may need`);
    else if (/^lib(stdc\+\+|gcc_s)[.-]/.test(lib)) problems.push(`needs ${lib}, which is linked in statically`);
  }
  const exported = output(tools.nm, ['-D', '--defined-only', file]).split('\n')
    .map((line) => line.trim().split(/\s+/).at(-1)).filter(Boolean);
  if (exported.join() !== EXPORT) problems.push(`exports ${exported.join(', ') || 'nothing'}, not only ${EXPORT}`);
  return { facts: { glibc: newest ? `GLIBC_${newest.join('.')}` : 'none', needed, exported }, problems };
}

function checkWindows(tools, file) {
  const problems = [];
  const dump = output(tools.objdump, ['-p', file]);
  const imports = [...dump.matchAll(/^\s*DLL Name:\s*(\S+)/gm)].map((m) => m[1]);
  for (const dll of imports) {
    if (!WINDOWS_SYSTEM_DLL.test(dll) && dll.toLowerCase() !== 'node.exe') problems.push(`imports ${dll}, which is not a system DLL`);
  }
  // The export names follow the "[Ordinal/Name Pointer] Table" heading.
  const table = dump.split(/\[Ordinal\/Name Pointer\] Table/)[1] || '';
  const exported = [...table.split(/\n\s*\n/)[0].matchAll(/^\s*\[\s*\d+\]\s+(\S+)/gm)].map((m) => m[1]);
  if (exported.join() !== EXPORT) problems.push(`exports ${exported.join(', ') || 'nothing'}, not only ${EXPORT}`);
  return { facts: { imports, exported }, problems };
}

function checkBinary(platform, file) {
  const tools = toolsFor(platform);
  if (!tools) throw new Error(`the tools to check ${platform} binaries are not installed`);
  return platform.startsWith('win32') ? checkWindows(tools, file) : checkLinux(tools, file, platform.endsWith('-musl'));
}

module.exports = { checkBinary, toolsFor, GLIBC_MAX };

if (require.main === module) {
  const [platform, ...files] = process.argv.slice(2);
  if (!platform || files.length === 0) {
    process.stderr.write(`usage: node tools/check-binaries.js <${Object.keys(TOOLS).join('|')}> FILE.node...\n`);
    process.exit(2);
  }
  let failed = false;
  for (const file of files) {
    const { facts, problems } = checkBinary(platform, file);
    process.stdout.write(`${file}: ${JSON.stringify(facts)}\n`);
    for (const p of problems) process.stdout.write(`  problem: ${p}\n`);
    failed ||= problems.length > 0;
  }
  process.exit(failed ? 1 : 0);
}
