'use strict';
// The package as npm packs it, with this machine's binary package beside it,
// installed into fresh projects offline: what each package holds; installing
// with and without scripts, with no CMake and no compiler, loads the binary
// package and works through require, import and the command; without the
// binary package the error says why and what to run; and that command
// builds from source.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('./support.js');
const { npmRunner, node, packReport, SAMPLE_TEXT, probe, workingInstall, convertSample } = require('./packaging.js');
const { MODULES, PLATFORMS, hostPlatform } = require('../../lib/core/native.js');
const { BUILT_ELSEWHERE } = require('../../tools/platform-packages.js');

const lock = require(path.join(root, 'package-lock.json'));
const manifest = require(path.join(root, 'package.json'));
const host = hostPlatform().platform;

let tmp;
let npm;
let packed; // npm pack's report of the main package
let mainTarball;
let binaryPackage; // this machine's binary package, as `npm run build:packages` made it
let binaryTarball;
let bareEnv; // a PATH with node and sh only: no cmake, no compiler, no make

// A user's project, in a directory whose parent has a node_modules of links
// to the build tools this repository installed (cmake-js, node-api-headers,
// @kayahr/text-encoding and what they need), which the source build finds
// by Node's lookup, going on up to that parent. npm never needs them.
function project(name) {
  const dir = path.join(tmp, 'projects', name);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name, version: '1.0.0', private: true }));
  return dir;
}

function linkBuildTools() {
  const modules = path.join(tmp, 'projects', 'node_modules');
  for (const [where, entry] of Object.entries(lock.packages)) {
    // Top-level registry packages only: a nested one comes with the package
    // it is in, and the binary packages are links to npm/.
    if (where.lastIndexOf('node_modules/') !== 0 || entry.link) continue;
    const link = path.join(modules, where.slice('node_modules/'.length));
    fs.mkdirSync(path.dirname(link), { recursive: true });
    fs.symlinkSync(path.join(root, where), link, 'dir');
  }
}

function readPacked(tarball, file) {
  const r = spawnSync('tar', ['-xzOf', tarball, `package/${file}`], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// Starts this node in the project `dir` with no compiler on its PATH.
function withoutCompiler(dir) {
  return (args) => node(args, { cwd: dir, env: bareEnv }).status;
}

before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-package-'));
  npm = npmRunner(path.join(tmp, 'npm-cache'));
  linkBuildTools();
  const p = npm(['pack', '--json', '--pack-destination', tmp], { cwd: root });
  assert.equal(p.status, 0, p.output);
  packed = packReport(p.output);
  mainTarball = path.join(tmp, packed.filename);

  if (host) {
    // `npm run build:packages` with its output redirected, so that the
    // repository's own npm/ stays as it is.
    const b = npm(['run', 'build:packages', '--', '--target', host.dir, '--out', path.join(tmp, 'npm')], { cwd: root });
    assert.equal(b.status, 0, b.output);
    binaryPackage = path.join(tmp, 'npm', host.dir);
    const q = npm(['pack', '--json', '--pack-destination', tmp], { cwd: binaryPackage });
    assert.equal(q.status, 0, q.output);
    binaryTarball = path.join(tmp, packReport(q.output).filename);
  }

  const bin = path.join(tmp, 'bare-bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));
  fs.symlinkSync('/bin/sh', path.join(bin, 'sh'));
  bareEnv = { ...process.env, PATH: bin };
  delete bareEnv.WHATWG_TRANSCODE_ADDON;
});

after(() => {
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

describe('npm pack', () => {
  it('the main package takes what a user needs to load, run and build it, and no binary, tests or build output', () => {
    const files = packed.files.map((f) => f.path);
    const needed = [
      'package.json', 'README.md', 'LICENSE', 'LICENSE-WHATWG',
      'index.js', 'index.mjs', 'index.d.ts', 'bin/whatwg-transcode.js', 'lib/core/native.js', 'lib/labels.json',
      'tools/build-from-source.js', 'tools/generate-tables.mjs', 'CMakeLists.txt', 'boundary/exports.map',
    ];
    for (const f of needed) assert.ok(files.includes(f), `${f} is missing`);
    for (const dir of ['addon', 'boundary', 'stream_addon', 'encoding', 'transcode', 'tools/tables']) {
      const sources = fs.readdirSync(path.join(root, dir), { recursive: true })
        .filter((f) => fs.statSync(path.join(root, dir, f)).isFile())
        .map((f) => `${dir}/${f.split(path.sep).join('/')}`);
      assert.deepEqual(files.filter((f) => f.startsWith(`${dir}/`)).sort(), sources.sort(), dir);
    }
    const unwanted = /^(test|bench|fuzz|build|samples|docs|npm|prebuilds|node_modules|\.ci|\.git)\/|^tools\/(run-tests|build-packages|platform-packages|bench-chart)|\.(tgz|node)$/;
    assert.deepEqual(files.filter((f) => unwanted.test(f)), []);
    assert.ok(packed.unpackedSize < 2 * 1024 * 1024, `unpacked size ${packed.unpackedSize}`);
  });

  it('the main package has no install script and depends on every binary package built here at its own version', () => {
    const pkg = JSON.parse(readPacked(mainTarball, 'package.json'));
    assert.deepEqual(Object.keys(pkg.scripts || {}).filter((s) => /^(pre|post)?install$/.test(s)), []);
    const builtHere = PLATFORMS.filter((p) => !BUILT_ELSEWHERE.has(p.dir));
    assert.deepEqual(pkg.optionalDependencies, Object.fromEntries(builtHere.map((p) => [p.name, manifest.version]).sort()));
    assert.deepEqual(Object.keys(pkg.dependencies || {}), []);
  });

  it('npm/ holds the manifest of every binary package, and the lock file links them, as tools/platform-packages.js writes them', () => {
    const r = node([path.join(root, 'tools', 'platform-packages.js'), '--check'], { cwd: root });
    assert.equal(r.status, 0, r.stderr);
  });

  it('npm run build:packages makes a binary package of this platform that holds its manifest and the native modules', { skip: !host && 'no binary package for this platform' }, () => {
    const pkg = JSON.parse(fs.readFileSync(path.join(binaryPackage, 'package.json'), 'utf8'));
    assert.deepEqual(
      { name: pkg.name, version: pkg.version, os: pkg.os, cpu: pkg.cpu, libc: pkg.libc },
      { name: host.name, version: manifest.version, os: [process.platform], cpu: [process.arch], libc: host.libc && [host.libc] },
    );
    const r = spawnSync('tar', ['-tzf', binaryTarball], { encoding: 'utf8' });
    const built = MODULES.filter((m) => fs.existsSync(path.join(root, 'build', 'Release', `${m}.node`)));
    assert.deepEqual(r.stdout.trim().split('\n').sort(), ['package/package.json', ...built.map((m) => `package/${m}.node`)].sort());
  });
});

describe('installing into a project, offline, with no CMake and no compiler', { skip: !host && 'no binary package for this platform' }, () => {
  for (const [what, flags] of [['by default', []], ['with scripts blocked', ['--ignore-scripts']]]) {
    it(`${what}: the binary package is installed and loaded; require, import and the command work`, () => {
      const dir = project(`user-${flags.length ? 'no-scripts' : 'default'}`);
      const i = npm(['install', mainTarball, binaryTarball, '--offline', ...flags], { cwd: dir, env: bareEnv });
      assert.equal(i.status, 0, i.output);
      assert.doesNotMatch(i.output, /install script|allowScripts|postinstall/i);
      const modules = path.join(dir, 'node_modules');
      assert.deepEqual(fs.readdirSync(path.join(modules, '@whatwg-transcode')), [host.dir]);
      assert.equal(fs.existsSync(path.join(modules, 'whatwg-transcode', 'build')), false, 'nothing was built');
      assert.deepEqual(probe(dir, withoutCompiler(dir)), workingInstall(fs.realpathSync(path.join(modules, host.name, 'whatwg_transcode.node'))));
      assert.deepEqual(convertSample(dir, withoutCompiler(dir)), { status: 0, text: SAMPLE_TEXT });

      // The command through its #! line and the mode npm gave it.
      const bin = spawnSync(path.join(modules, '.bin', 'whatwg-transcode'), ['--from', 'shift_jis'], {
        cwd: dir, env: bareEnv, input: Buffer.from([0x93, 0xfa, 0x96, 0x7b]), encoding: 'utf8',
      });
      assert.equal(bin.error, undefined);
      assert.equal(bin.status, 0, bin.stderr);
      assert.equal(bin.stdout, '日本');
    });
  }
});

describe('without the binary package', () => {
  let dir;
  let installed;
  before(() => {
    dir = project('user-omit-optional');
    const i = npm(['install', mainTarball, '--offline', '--omit=optional'], { cwd: dir, env: bareEnv });
    assert.equal(i.status, 0, i.output);
    installed = fs.realpathSync(path.join(dir, 'node_modules', 'whatwg-transcode'));
  });

  it('require names the package, why it may be missing and the command that builds from source; the command exits 4 but still helps', () => {
    assert.equal(fs.existsSync(path.join(dir, 'node_modules', '@whatwg-transcode')), false);
    const { error } = probe(dir, withoutCompiler(dir));
    assert.equal(error.code, 'MODULE_NOT_FOUND');
    for (const part of [
      path.join(installed, 'build', 'Release', 'whatwg_transcode.node'),
      ...(host ? [host.name, '--omit=optional', 'another platform'] : []),
      `node ${path.join(installed, 'tools', 'build-from-source.js')}`,
    ]) {
      assert.ok(error.message.includes(part), `${part} is not in:\n${error.message}`);
    }

    const bin = path.join(dir, 'node_modules', '.bin', 'whatwg-transcode');
    const convert = node([bin, '--from', 'utf-8'], { cwd: dir, env: bareEnv, input: 'x' });
    assert.equal(convert.status, 4);
    assert.ok(convert.stderr.includes('no native module whatwg_transcode'), convert.stderr);
    const version = node([bin, '--version'], { cwd: dir, env: bareEnv });
    assert.equal(version.status, 0);
    assert.equal(version.stdout, `whatwg-transcode ${manifest.version}\n`);
  });

  it('on each platform the error names that platform\'s package, and on musl and unserved platforms the source build', () => {
    // The loader in a process that says it runs elsewhere: process.platform
    // and process.arch redefined, and ldd's text for the C library.
    const cases = [
      ...PLATFORMS.map((p) => [p.os, p.cpu, p.libc === 'musl' ? 'musl libc' : 'GNU C Library', `It comes in the package ${p.name},`]),
      ['linux', 'arm', 'musl libc (armhf)', 'There is no binary package for linux-arm (musl)'],
      ['linux', 'arm', 'GNU C Library', 'There is no binary package for linux-arm (glibc)'],
      ['freebsd', 'x64', '', 'There is no binary package for freebsd-x64:'],
    ];
    for (const [platform, arch, ldd, expected] of cases) {
      const script = `
        const fs = require('node:fs');
        const read = fs.readFileSync;
        fs.readFileSync = (f, ...rest) => (f === '/usr/bin/ldd' ? ${JSON.stringify(ldd)} : read(f, ...rest));
        Object.defineProperty(process, 'platform', { value: ${JSON.stringify(platform)} });
        Object.defineProperty(process, 'arch', { value: ${JSON.stringify(arch)} });
        try { require('whatwg-transcode'); } catch (err) { process.stdout.write(err.message); }`;
      const r = node(['-e', script], { cwd: dir, env: bareEnv });
      assert.ok(r.stdout.includes(expected), `${platform}-${arch} (${ldd}): ${expected} is not in:\n${r.stdout}\n${r.stderr}`);
      assert.ok(r.stdout.includes(path.join(installed, 'tools', 'build-from-source.js')), r.stdout);
    }
  });

  it('the command that builds from source says what it needs where CMake is missing, and otherwise builds what loads', () => {
    const script = path.join(dir, 'node_modules', 'whatwg-transcode', 'tools', 'build-from-source.js');
    const bare = node([script], { cwd: dir, env: bareEnv });
    assert.notEqual(bare.status, 0);
    assert.match(bare.stderr, /It needs CMake 3\.20 or later, a C\+\+20 compiler and make or Ninja/);

    const env = { ...process.env };
    delete env.WHATWG_TRANSCODE_ADDON;
    const b = node([script], { cwd: dir, env });
    assert.equal(b.status, 0, `${b.stdout}\n${b.stderr}`);
    const { loaded, text } = probe(dir, withoutCompiler(dir));
    assert.equal(text, '日本語');
    assert.deepEqual(loaded, [path.join(installed, 'build', 'Release', 'whatwg_transcode.node')]);
  });
});
