'use strict';
// The package as npm packs it, installed into a fresh project from its
// tarball, offline: what it contains; with a prebuilt binary, installing and
// loading both ways (require and import) and running the bin with no CMake,
// no compiler and no build dependencies; without one, building from source,
// or failing with a clear message when that cannot be done.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('./support.js');

const platform = `${process.platform}-${process.arch}`;
const lock = require(path.join(root, 'package-lock.json'));
const manifest = require(path.join(root, 'package.json'));

// npm's own script, run with this Node, so that a PATH without npm still works.
function npmCli() {
  const fromEnv = process.env.npm_execpath;
  if (fromEnv && /npm-cli\.js$/.test(fromEnv)) return fromEnv;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'npm');
    if (fs.existsSync(candidate)) return fs.realpathSync(candidate);
  }
  throw new Error('npm not found');
}

// Runs npm without the npm_* variables of an enclosing `npm test`, which the
// inner npm would take as its configuration, and with a cache of its own that
// starts empty: what an install gets comes from the files the test gives it,
// never from what earlier installs left in the user's cache.
function npm(args, { cwd, env = process.env }) {
  const clean = Object.fromEntries(Object.entries(env).filter(([k]) => !/^npm_/i.test(k)));
  const r = spawnSync(process.execPath, [npmCli(), '--no-audit', '--no-fund', '--loglevel=warn', `--cache=${path.join(tmp, 'npm-cache')}`, ...args], {
    cwd,
    env: { ...clean, npm_config_update_notifier: 'false' },
    encoding: 'utf8',
    timeout: 240000,
  });
  assert.equal(r.error, undefined);
  return { status: r.status, output: `${r.stdout}\n${r.stderr}` };
}

function node(args, { cwd, env = process.env, input }) {
  const r = spawnSync(process.execPath, args, { cwd, env, input, encoding: 'utf8', timeout: 60000 });
  assert.equal(r.error, undefined);
  return r;
}

let tmp;
let packed; // npm pack's report of the repository's package
let withPrebuilt; // tarballs made from it
let withBrokenPrebuilt;
let withoutPrebuilt;
let bareEnv; // a PATH with node and sh only: no cmake, no compiler, no make

// Repacks the package with prebuilds/ holding only what `prebuilt` names.
function repack(name, prebuilt) {
  const dir = path.join(tmp, name);
  fs.mkdirSync(dir);
  const r = spawnSync('tar', ['-xzf', path.join(tmp, packed.filename), '-C', dir]);
  assert.equal(r.status, 0, String(r.stderr));
  const pkg = path.join(dir, 'package');
  fs.rmSync(path.join(pkg, 'prebuilds'), { recursive: true, force: true });
  if (prebuilt) {
    fs.mkdirSync(path.join(pkg, 'prebuilds', platform), { recursive: true });
    prebuilt(path.join(pkg, 'prebuilds', platform, 'whatwg_transcode.node'));
  }
  const p = npm(['pack', '--json', '--pack-destination', dir], { cwd: pkg });
  assert.equal(p.status, 0, p.output);
  return path.join(dir, JSON.parse(p.output.slice(p.output.indexOf('[')))[0].filename);
}

// A user's project that installs a tarball, in a directory whose parent has
// a node_modules of links to the build tools this repository installed
// (cmake-js, node-api-headers, @kayahr/text-encoding and what they need).
// An offline install cannot fetch them, and it need not: an optional
// dependency that cannot be fetched is left out, and the install script and
// the build find the tools by Node's lookup, which goes on up to that parent.
function project(name) {
  const dir = path.join(tmp, 'projects', name);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name, version: '1.0.0', private: true }));
  return dir;
}

function linkBuildTools() {
  const modules = path.join(tmp, 'projects', 'node_modules');
  for (const [where, entry] of Object.entries(lock.packages)) {
    // Top-level entries only: a nested one comes with the package it is in.
    if (!where || entry.dev || where.lastIndexOf('node_modules/') !== 0) continue;
    const link = path.join(modules, where.slice('node_modules/'.length));
    fs.mkdirSync(path.dirname(link), { recursive: true });
    fs.symlinkSync(path.join(root, where), link, 'dir');
  }
}

// Which whatwg_transcode.node a Node process loads for this project.
const WHICH = "require('node:fs').readFileSync('/proc/self/maps', 'utf8').split('\\n').find((l) => l.endsWith('whatwg_transcode.node')).split(' ').pop()";

before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-package-'));
  linkBuildTools();
  const p = npm(['pack', '--json', '--pack-destination', tmp], { cwd: root });
  assert.equal(p.status, 0, p.output);
  packed = JSON.parse(p.output.slice(p.output.indexOf('[')))[0];

  // `npm run prebuild` with the output redirected, so that the repository's
  // own prebuilds/ stays as it is.
  const prebuilds = path.join(tmp, 'prebuilds');
  const b = npm(['run', 'prebuild', '--', '--out', prebuilds], { cwd: root });
  assert.equal(b.status, 0, b.output);
  const binary = path.join(prebuilds, platform, 'whatwg_transcode.node');
  withPrebuilt = repack('with-prebuilt', (to) => fs.copyFileSync(binary, to));
  withBrokenPrebuilt = repack('with-broken-prebuilt', (to) => fs.writeFileSync(to, 'not a shared object'));
  withoutPrebuilt = repack('without-prebuilt', null);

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
  it('takes what a user needs to load, run and build the package, and no tests, benchmarks or build output', () => {
    const files = packed.files.map((f) => f.path);
    const needed = [
      'package.json', 'README.md', 'LICENSE', 'LICENSE-WHATWG',
      'index.js', 'index.mjs', 'index.d.ts', 'bin/whatwg-transcode.js', 'lib/labels.json',
      'tools/install.js', 'tools/generate-tables.mjs', 'CMakeLists.txt', 'addon/exports.map',
    ];
    for (const f of needed) assert.ok(files.includes(f), `${f} is missing`);
    for (const dir of ['addon', 'encoding', 'transcode', 'tools/tables']) {
      const sources = fs.readdirSync(path.join(root, dir)).map((f) => `${dir}/${f}`);
      assert.deepEqual(files.filter((f) => f.startsWith(`${dir}/`)).sort(), sources.sort(), dir);
    }
    const unwanted = /^(test|bench|fuzz|build|samples|docs|node_modules|\.ci|\.git)\/|^tools\/(run-tests|prebuild|bench-chart)|\.tgz$/;
    assert.deepEqual(files.filter((f) => unwanted.test(f)), []);
    assert.ok(packed.unpackedSize < 2 * 1024 * 1024, `unpacked size ${packed.unpackedSize}`);
  });

  it('npm run prebuild puts a binary at prebuilds/<platform>-<arch>', () => {
    const binary = path.join(tmp, 'prebuilds', platform, 'whatwg_transcode.node');
    const r = node(['-e', "const m = require(process.argv[1]); process.stdout.write(m.decode(m.encode('日本', 'sjis'), 'shift_jis'))", binary], {
      cwd: tmp,
    });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, '日本');
  });
});

describe('installing the tarball into a project, offline', () => {
  it('with a prebuilt binary: no CMake, no compiler, no build dependencies; require, import and the bin work', () => {
    const dir = project('user-prebuilt');
    const i = npm(['install', withPrebuilt, '--offline', '--omit=optional', '--foreground-scripts'], { cwd: dir, env: bareEnv });
    assert.equal(i.status, 0, i.output);
    assert.match(i.output, new RegExp(`using the prebuilt binary for ${platform}`));
    const installed = path.join(dir, 'node_modules', 'whatwg-transcode');
    assert.deepEqual(fs.readdirSync(path.join(dir, 'node_modules')).filter((f) => !f.startsWith('.')), ['whatwg-transcode']);
    assert.equal(fs.existsSync(path.join(installed, 'build')), false, 'nothing was built');

    const cjs = node(['-e', `
      const t = require('whatwg-transcode');
      console.log(JSON.stringify({
        names: Object.keys(t),
        text: t.decode(t.encode('日本語', 'shift_jis'), 'sjis'),
        loaded: ${WHICH},
      }));`], { cwd: dir, env: bareEnv });
    assert.equal(cjs.status, 0, cjs.stderr);
    assert.deepEqual(JSON.parse(cjs.stdout), {
      names: ['encode', 'encodeWithBuffer', 'decode'],
      text: '日本語',
      loaded: fs.realpathSync(path.join(installed, 'prebuilds', platform, 'whatwg_transcode.node')),
    });

    const esm = node(['--input-type=module', '-e', `
      import { encode, decode, encodeWithBuffer } from 'whatwg-transcode';
      import whole from 'whatwg-transcode';
      import { createRequire } from 'node:module';
      const cjs = createRequire(process.cwd() + '/')('whatwg-transcode');
      console.log(JSON.stringify({
        same: encode === cjs.encode && decode === cjs.decode && encodeWithBuffer === cjs.encodeWithBuffer && whole === cjs,
        bytes: encodeWithBuffer(Buffer.from([0x93, 0xfa]), 'shift_jis', 'utf-8').toString(),
      }));`], { cwd: dir, env: bareEnv });
    assert.equal(esm.status, 0, esm.stderr);
    assert.deepEqual(JSON.parse(esm.stdout), { same: true, bytes: '日' });

    // Run as a command, through its #! line and the mode npm gave it.
    const bin = spawnSync(path.join(dir, 'node_modules', '.bin', 'whatwg-transcode'), ['--from', 'shift_jis'], {
      cwd: dir, env: bareEnv, input: Buffer.from([0x93, 0xfa, 0x96, 0x7b]), encoding: 'utf8',
    });
    assert.equal(bin.error, undefined);
    assert.equal(bin.status, 0, bin.stderr);
    assert.equal(bin.stdout, '日本');
  });

  it('without a prebuilt binary and without CMake: the install fails and says what building needs', () => {
    const dir = project('user-no-toolchain');
    const i = npm(['install', withoutPrebuilt, '--offline'], { cwd: dir, env: bareEnv });
    assert.notEqual(i.status, 0, i.output);
    assert.match(i.output, new RegExp(`no prebuilt binary for ${platform}; building from source`));
    assert.match(i.output, /It needs CMake 3\.20 or later, a C\+\+20 compiler/);
  });

  it('with a prebuilt binary that does not load here: builds from source, and the build is what loads', () => {
    const dir = project('user-build');
    const i = npm(['install', withBrokenPrebuilt, '--offline', '--foreground-scripts'], { cwd: dir });
    assert.equal(i.status, 0, i.output);
    assert.match(i.output, new RegExp(`the prebuilt binary for ${platform} does not load here`));
    const installed = path.join(dir, 'node_modules', 'whatwg-transcode');
    const r = node(['-e', `const t = require('whatwg-transcode'); console.log(t.decode(t.encode('é€', 'latin1'), 'latin1'), ${WHICH})`],
      { cwd: dir, env: bareEnv });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, `é€ ${fs.realpathSync(path.join(installed, 'build', 'Release', 'whatwg_transcode.node'))}\n`);
  });

  it('with no addon at all: require names every path it looked at, and the bin exits 4 but still helps', () => {
    const dir = project('user-no-addon');
    const i = npm(['install', withoutPrebuilt, '--offline', '--omit=optional', '--ignore-scripts'], { cwd: dir, env: bareEnv });
    assert.equal(i.status, 0, i.output);
    const installed = fs.realpathSync(path.join(dir, 'node_modules', 'whatwg-transcode'));
    const r = node(['-e', "try { require('whatwg-transcode') } catch (e) { console.log(JSON.stringify({ code: e.code, message: e.message })) }"],
      { cwd: dir, env: bareEnv });
    const { code, message } = JSON.parse(r.stdout);
    assert.equal(code, 'MODULE_NOT_FOUND');
    assert.ok(message.includes(path.join(installed, 'build', 'Release', 'whatwg_transcode.node')), message);
    assert.ok(message.includes(path.join(installed, 'prebuilds', platform, 'whatwg_transcode.node')), message);
    assert.match(message, /npm rebuild whatwg-transcode/);

    const bin = path.join(dir, 'node_modules', '.bin', 'whatwg-transcode');
    const convert = node([bin, '--from', 'utf-8'], { cwd: dir, env: bareEnv, input: 'x' });
    assert.equal(convert.status, 4);
    assert.ok(convert.stderr.includes('no native addon'), convert.stderr);
    const version = node([bin, '--version'], { cwd: dir, env: bareEnv });
    assert.equal(version.status, 0);
    assert.equal(version.stdout, `whatwg-transcode ${manifest.version}\n`);
  });
});
