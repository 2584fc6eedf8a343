'use strict';
// Publishing and installing end to end: the main package and every binary
// package this machine can build are published to a local registry
// (verdaccio on 127.0.0.1, its storage in a temporary directory, no uplink),
// then `whatwg-transcode` is installed from it into fresh projects as a user
// would, and run: on linux-x64 with this machine's node, on linux-arm64 under
// qemu-aarch64-static with the arm64 Node of test/runtimes, on win32-x64
// under Wine with its Windows Node 22 (Node 24 and later do not start under
// Wine 8). Each install must have loaded its own platform's binary. The
// musl packages are built and published too (they are listed), and the set
// must pass release:check. yarn 1 (tools/release-tools) and Bun
// (test/runtimes) install it as well, and a variant of the main package
// that lists a binary package the registry lacks shows what that check
// prevents: yarn 1 fails the whole install, Bun warns.
//
//   npm run test:registry
//
// The arm64 and Windows binaries come from tools/build-target.js (cross
// compilers). A platform it cannot build here is left out with a line saying
// why, as are qemu and Wine when they are not installed; a build that fails
// fails that platform's test.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { root } = require('../js/support.js');
const { npmRunner, node, packReport, SAMPLE_TEXT, probe, workingInstall, convertSample } = require('../js/packaging.js');
const { PLATFORMS } = require('../../lib/core/native.js');
const { runtimes } = require('../runtimes/runtimes.js');

const manifest = require(path.join(root, 'package.json'));
const { releaseTools } = require('../../tools/release-tools/index.js');

// The binary package that the variant published without the check lists
// and the registry lacks.
const MISSING = '@whatwg-transcode/darwin-arm64';
const MISSING_VERSION = `${manifest.version}-missing.0`;

let tmp;
let npm;
let registry; // its URL
let server; // the verdaccio process
let npmrc;
let rt;
const unbuilt = {}; // platform directory -> why it was not built (see buildPackage)

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function request(method, url, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const req = http.request(url, { method, headers: data ? { 'content-type': 'application/json' } : {} }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.end(data);
  });
}

async function startRegistry() {
  const port = await freePort();
  registry = `http://127.0.0.1:${port}/`;
  const config = path.join(tmp, 'verdaccio.yaml');
  fs.writeFileSync(config, [
    `storage: ${JSON.stringify(path.join(tmp, 'storage'))}`,
    'auth:',
    '  htpasswd:',
    `    file: ${JSON.stringify(path.join(tmp, 'htpasswd'))}`,
    'uplinks: {}',
    'packages:',
    "  '**':",
    '    access: $all',
    '    publish: $authenticated',
    'log: { type: stdout, format: pretty, level: warn }',
    '',
  ].join('\n'));
  // verdaccio needs Node 22 or later: the pinned Node 22 runs it.
  server = spawn(rt.node[22], [rt.verdaccio, '--config', config, '--listen', `127.0.0.1:${port}`], {
    cwd: tmp, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  server.stdout.on('data', (c) => { log += c; });
  server.stderr.on('data', (c) => { log += c; });
  for (let i = 0; ; i++) {
    try {
      if ((await request('GET', `${registry}-/ping`)).status === 200) break;
    } catch {
      // not listening yet
    }
    if (i > 300 || server.exitCode !== null) throw new Error(`verdaccio did not start:\n${log}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  // A user to publish as, made as `npm adduser` would.
  const user = await request('PUT', `${registry}-/user/org.couchdb.user:publisher`, {
    name: 'publisher', password: 'publisher-password', type: 'user', roles: [], date: new Date().toISOString(),
  });
  assert.equal(user.status, 201, user.text);
  npmrc = path.join(tmp, 'npmrc');
  fs.writeFileSync(npmrc, `registry=${registry}\n//127.0.0.1:${port}/:_authToken=${JSON.parse(user.text).token}\n`);
}

// npm with the local registry and nothing else: its own user config and cache.
function npmHere(args, options) {
  return npm([`--userconfig=${npmrc}`, `--registry=${registry}`, ...args], options);
}

function has(command) {
  return !spawnSync('sh', ['-c', `command -v ${command}`]).status;
}

// Builds the binary package of a platform into tmp/npm/<platform>; returns
// null, or { skip } when this machine cannot build it, or { failed } with
// the end of the build's output when the build failed. A failed build fails
// that platform's test only.
function buildPackage(dir) {
  const b = npm(['run', 'build:packages', '--', '--target', dir, '--out', path.join(tmp, 'npm')], { cwd: root });
  if (b.status === 0) return null;
  const refusal = b.output.split('\n').find((l) => /cannot be built on this machine/.test(l));
  if (refusal) return { skip: refusal.replace(/^build-packages: /, '') };
  return { failed: b.output.split('\n').slice(-40).join('\n') };
}

// Skips the test of a platform that was not built here, fails it when its
// build failed; true when it may go on.
function built(t, dir) {
  const why = unbuilt[dir];
  if (!why) return true;
  if (why.skip) t.skip(`${dir} not built: ${why.skip}`);
  else assert.fail(`the build of ${dir} failed:\n${why.failed}`);
  return false;
}

before(async () => {
  rt = runtimes();
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-registry-'));
  npm = npmRunner(path.join(tmp, 'npm-cache'));
  await startRegistry();

  for (const platform of PLATFORMS.filter((p) => p.os === 'linux' || p.os === 'win32')) {
    const why = buildPackage(platform.dir);
    if (why) {
      unbuilt[platform.dir] = why;
      continue;
    }
    const p = npmHere(['publish', path.join(tmp, 'npm', platform.dir)], { cwd: tmp });
    assert.equal(p.status, 0, p.output);
  }
  const pack = npm(['pack', '--json', '--pack-destination', tmp], { cwd: root });
  assert.equal(pack.status, 0, pack.output);
  const tarball = path.join(tmp, packReport(pack.output).filename);
  const p = npmHere(['publish', tarball], { cwd: tmp });
  assert.equal(p.status, 0, p.output);

  // A release made without the check: the same package, listing one binary
  // package more, which was never published.
  const variant = path.join(tmp, 'variant');
  fs.mkdirSync(variant);
  assert.equal(spawnSync('tar', ['xzf', tarball, '-C', variant]).status, 0);
  const file = path.join(variant, 'package', 'package.json');
  const pkg = JSON.parse(fs.readFileSync(file, 'utf8'));
  pkg.version = MISSING_VERSION;
  pkg.optionalDependencies = { ...pkg.optionalDependencies, [MISSING]: manifest.version };
  fs.writeFileSync(file, JSON.stringify(pkg, null, 2));
  const v = npmHere(['publish', path.join(variant, 'package'), '--tag', 'missing'], { cwd: tmp });
  assert.equal(v.status, 0, v.output);
});

after(async () => {
  if (server && server.exitCode === null) {
    const exited = new Promise((r) => server.once('exit', r));
    server.kill('SIGTERM');
    await exited;
  }
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

function project(name) {
  const dir = path.join(tmp, 'projects', name);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name, version: '1.0.0', private: true }));
  return dir;
}

// Installs whatwg-transcode from the registry into a new project; returns
// the project's directory.
function install(name, flags) {
  const dir = project(name);
  const i = npmHere(['install', `whatwg-transcode@${manifest.version}`, ...flags], { cwd: dir });
  assert.equal(i.status, 0, i.output);
  assert.doesNotMatch(i.output, /install script|allowScripts|postinstall/i);
  return dir;
}

function binaryPackages(dir) {
  const scope = path.join(dir, 'node_modules', '@whatwg-transcode');
  return fs.existsSync(scope) ? fs.readdirSync(scope) : [];
}

// Node runners: each starts one node in the project `dir` and returns its
// exit status.
const env = { ...process.env };
delete env.WHATWG_TRANSCODE_ADDON;
const here = (dir) => (args) => node(args, { cwd: dir, env }).status;
const underQemu = (dir) => (args) =>
  node([rt.nodeLinuxArm64, ...args], { cwd: dir, env: { ...env, QEMU_LD_PREFIX: '/usr/aarch64-linux-gnu' }, execPath: 'qemu-aarch64-static' }).status;
// Wine runs in a prefix of its own, made on first use and set to report
// Windows 10 (Node refuses to start on the Windows 7 of a new prefix).
let winePrefix;
function wineEnv() {
  if (!winePrefix) {
    winePrefix = path.join(tmp, 'wine');
    const r = spawnSync('wine', ['winecfg', '-v', 'win10'], { env: { ...env, WINEPREFIX: winePrefix, WINEDEBUG: '-all' }, encoding: 'utf8', timeout: 120000 });
    assert.equal(r.status, 0, `wine winecfg -v win10: ${r.stderr}`);
  }
  return { ...env, WINEPREFIX: winePrefix, WINEDEBUG: '-all' };
}
// A Windows Node under Wine cannot open a pipe as its standard output or
// error: they go to a file in the project.
const underWine = (dir) => (args) => {
  const log = fs.openSync(path.join(dir, 'wine-output.txt'), 'a');
  try {
    const r = spawnSync('wine', [rt.nodeWinX64, ...args], { cwd: dir, env: wineEnv(), stdio: ['ignore', log, log], timeout: 120000 });
    assert.equal(r.error, undefined);
    return r.status;
  } finally {
    fs.closeSync(log);
  }
};

// A Windows path as Wine reports it (Z: is the Unix root) as a Unix path.
function fromWine(file) {
  return file.replace(/^[zZ]:/, '').replace(/\\/g, '/');
}

describe('installed from the registry, on linux-x64 natively', { skip: process.platform !== 'linux' || process.arch !== 'x64' }, () => {
  before(() => assert.equal(unbuilt['linux-x64'], undefined, JSON.stringify(unbuilt['linux-x64'])));
  for (const [what, flags] of [['by default', []], ['with scripts blocked', ['--ignore-scripts']]]) {
    it(`${what}: only the linux-x64 binary package, and it is what loads; require, import and the command work`, () => {
      const dir = install(`x64-${flags.length ? 'no-scripts' : 'default'}`, flags);
      assert.deepEqual(binaryPackages(dir), ['linux-x64']);
      const binary = path.join(dir, 'node_modules', '@whatwg-transcode', 'linux-x64', 'whatwg_transcode.node');
      assert.deepEqual(probe(dir, here(dir)), workingInstall(binary));
      assert.deepEqual(convertSample(dir, here(dir)), { status: 0, text: SAMPLE_TEXT });
    });
  }

  it('with --omit=optional: no binary package, and the loader says why and what to run', () => {
    const dir = install('x64-omit-optional', ['--omit=optional']);
    assert.deepEqual(binaryPackages(dir), []);
    const { error } = probe(dir, here(dir));
    assert.equal(error.code, 'MODULE_NOT_FOUND');
    assert.match(error.message, /@whatwg-transcode\/linux-x64/);
    assert.match(error.message, /--omit=optional/);
    assert.match(error.message, /build-from-source\.js/);
  });
});

describe('installed from the registry for linux-arm64, run under qemu', () => {
  it('with scripts blocked: only the linux-arm64 binary package, and it is what loads; require, import and the command work', (t) => {
    if (!built(t, 'linux-arm64')) return;
    if (!has('qemu-aarch64-static')) return t.skip('qemu-aarch64-static is not installed (apt-get install qemu-user-static)');
    const dir = install('arm64', ['--ignore-scripts', '--os=linux', '--cpu=arm64', '--libc=glibc']);
    assert.deepEqual(binaryPackages(dir), ['linux-arm64']);
    const binary = path.join(dir, 'node_modules', '@whatwg-transcode', 'linux-arm64', 'whatwg_transcode.node');
    assert.deepEqual(probe(dir, underQemu(dir)), workingInstall(binary));
    assert.deepEqual(convertSample(dir, underQemu(dir)), { status: 0, text: SAMPLE_TEXT });
  });
});

describe('installed from the registry for win32-x64, run under Wine', () => {
  it('with scripts blocked: only the win32-x64 binary package, and it is what loads; require, import and the command work', (t) => {
    if (!built(t, 'win32-x64')) return;
    if (!has('wine')) return t.skip('wine is not installed (apt-get install wine wine64)');
    const dir = install('win32', ['--ignore-scripts', '--os=win32', '--cpu=x64']);
    assert.deepEqual(binaryPackages(dir), ['win32-x64']);
    const found = probe(dir, underWine(dir));
    found.loaded = found.loaded.map(fromWine);
    const binary = path.join(dir, 'node_modules', '@whatwg-transcode', 'win32-x64', 'whatwg_transcode.node');
    assert.deepEqual(found, workingInstall(binary));
    assert.deepEqual(convertSample(dir, underWine(dir)), { status: 0, text: SAMPLE_TEXT });
  });
});

describe('the set published here', () => {
  it('passes release:check, with every listed binary package built', (t) => {
    const notBuilt = Object.keys(unbuilt).filter((d) => manifest.optionalDependencies[`@whatwg-transcode/${d}`]);
    if (notBuilt.length) return t.skip(`not built here: ${notBuilt.join(', ')}`);
    const r = spawnSync(process.execPath, [path.join(root, 'tools', 'release-check.js'), '--dir', path.join(tmp, 'npm')], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
  });
});

// yarn 1 and Bun, each with its own cache and no user configuration.
function yarnHere(dir, spec) {
  const { yarn } = releaseTools();
  const home = path.join(tmp, 'yarn-home');
  fs.mkdirSync(home, { recursive: true });
  return spawnSync(process.execPath, [yarn, 'add', spec, '--registry', registry, '--non-interactive', '--no-lockfile', '--cache-folder', path.join(tmp, 'yarn-cache')], {
    cwd: dir, env: { ...env, HOME: home, YARN_IGNORE_PATH: '1' }, encoding: 'utf8', timeout: 240000,
  });
}

function bunHere(dir, spec) {
  return spawnSync(rt.bun, ['add', spec, '--registry', registry], {
    cwd: dir, env: { ...env, BUN_INSTALL_CACHE_DIR: path.join(tmp, 'bun-cache'), HOME: path.join(tmp, 'bun-home') }, encoding: 'utf8', timeout: 240000,
  });
}

describe('installed from the registry with yarn 1 and Bun, on linux-x64', { skip: process.platform !== 'linux' || process.arch !== 'x64' }, () => {
  const binary = (dir) => path.join(dir, 'node_modules', '@whatwg-transcode', 'linux-x64', 'whatwg_transcode.node');

  for (const [tool, add] of [['yarn 1', yarnHere], ['Bun', bunHere]]) {
    it(`${tool}, every listed package published: installs, and the linux-x64 binary loads`, (t) => {
      const notBuilt = Object.keys(unbuilt).filter((d) => manifest.optionalDependencies[`@whatwg-transcode/${d}`]);
      if (notBuilt.length) return t.skip(`not built here, so not published: ${notBuilt.join(', ')}`);
      const dir = project(`${tool.replace(/\W/g, '')}-all`);
      const r = add(dir, `whatwg-transcode@${manifest.version}`);
      assert.equal(r.status, 0, `${r.stdout}\n${r.stderr}`);
      assert.doesNotMatch(`${r.stdout}\n${r.stderr}`, /404|not found/i);
      assert.deepEqual(probe(dir, here(dir)), workingInstall(binary(dir)));
    });
  }

  // What release:check prevents: yarn 1 fetches the manifest of every
  // optional dependency, of every platform, and fails the whole install on
  // one the registry lacks; Bun warns and goes on.
  it('yarn 1, a listed package missing from the registry: the whole install fails', () => {
    const dir = project('yarn1-missing');
    const r = yarnHere(dir, `whatwg-transcode@${MISSING_VERSION}`);
    assert.notEqual(r.status, 0, `${r.stdout}\n${r.stderr}`);
    assert.ok(`${r.stdout}\n${r.stderr}`.includes(MISSING), `${r.stdout}\n${r.stderr}`);
    assert.equal(fs.existsSync(path.join(dir, 'node_modules', 'whatwg-transcode')), false);
  });

  it('Bun, a listed package missing from the registry: installs with a warning, and the linux-x64 binary loads', () => {
    const dir = project('bun-missing');
    const r = bunHere(dir, `whatwg-transcode@${MISSING_VERSION}`);
    assert.equal(r.status, 0, `${r.stdout}\n${r.stderr}`);
    // Bun writes the name as it asks for it: with the slash escaped.
    assert.ok(`${r.stdout}\n${r.stderr}`.replace(/%2f/gi, '/').includes(`${MISSING} - 404`), `no warning names ${MISSING}:\n${r.stdout}\n${r.stderr}`);
    const found = probe(dir, here(dir));
    assert.deepEqual(found, workingInstall(binary(dir)));
  });
});
