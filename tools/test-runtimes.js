#!/usr/bin/env node
// `npm run test:runtimes`: the JavaScript suite under every runtime that
// loads Node-API addons, with the same build of the addon (build/Release,
// made by `npm test` or `npx cmake-js compile`): Node.js 18, 20, 22, 24 and
// 26, Bun and Deno, as test/runtimes pins them.
//
//   node tools/test-runtimes.js [runtime ...]    (node18 … node26, bun, deno,
//                                                 deno-latest, bun-musl,
//                                                 bun-musl-arm64; default:
//                                                 all of them but the two
//                                                 musl ones, and
//                                                 WHATWG_RUNTIME_FILES=a,b
//                                                 names their files)
//
// Node runs every file of test/js but package.test.js and release.test.js
// (which check npm's packing and installing and the release tools, not the
// runtime). Bun and Deno run them with their
// own test runners, which take node:test files, without inject.test.js and
// inject-stream.test.js too, whose fault-injection builds check the modules'
// own failure paths, the same whichever runtime hosts them (and Deno without cli.test.js: see denoFiles).
// A test that fails in a runtime is reported as a known difference when
// test/runtimes/differences.json lists it for that runtime with the reason,
// and otherwise fails the run; a listed test that passes fails the run too
// (unless it is marked intermittent), so the list does not outlive what it
// describes.
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runtimes } = require('../test/runtimes/runtimes.js');

const root = path.join(__dirname, '..');
const differences = require('../test/runtimes/differences.json');

const allFiles = fs.readdirSync(path.join(root, 'test', 'js')).filter((f) => f.endsWith('.test.js')).sort();
const nodeFiles = allFiles.filter((f) => f !== 'package.test.js' && f !== 'release.test.js');
const otherFiles = nodeFiles.filter((f) => f !== 'inject.test.js' && f !== 'inject-stream.test.js');
// Deno's spawnSync does not return for the command's tests that pass their
// input through it (the timeout option does not stop them either); the
// command itself converts files and pipes in Deno.
const denoFiles = otherFiles.filter((f) => f !== 'cli.test.js' && f !== 'cli-detect.test.js');
const rel = (files) => files.map((f) => `./test/js/${f}`);

// Each runtime: how to run the files, and how to read the result.
function plans(rt) {
  const deno = process.env.DENO_DIR ? {} : { DENO_DIR: path.join(os.tmpdir(), 'whatwg-transcode-deno') };
  return {
    ...Object.fromEntries(Object.entries(rt.node).map(([major, bin]) => [`node${major}`, {
      command: bin, args: ['--test', '--test-reporter=tap', ...rel(nodeFiles)], parse: parseTap,
    }])),
    // bun test stops a test after 5 s unless told otherwise; some take longer.
    bun: { command: rt.bun, args: ['test', '--timeout', '600000', ...rel(otherFiles)], parse: parseBun },
    // Bun's musl builds on the musl modules (tools/release-musl-root.js),
    // as built by `npm run test:platforms`, arm64 under qemu-user; only when
    // asked for by name. Their known differences are Bun's.
    ...Object.fromEntries(['x64', 'arm64'].map((arch) => {
      const release = path.join(root, 'build', 'platforms', `linux-${arch}-musl`, 'Release');
      // Not readme.test.js: its shell blocks run this machine's own Node,
      // which cannot load the musl module the environment names.
      const files = process.env.WHATWG_RUNTIME_FILES ? process.env.WHATWG_RUNTIME_FILES.split(',') : otherFiles.filter((f) => f !== 'readme.test.js');
      return [arch === 'x64' ? 'bun-musl' : 'bun-musl-arm64', {
        command: null,
        musl: arch,
        subset: Boolean(process.env.WHATWG_RUNTIME_FILES),
        // Under qemu one file at a time: a process that runs them all runs
        // out of the address space qemu gives it.
        args: ['test', '--timeout', '600000', ...(arch === 'x64' ? rel(files) : [])],
        ...(arch === 'arm64' ? { perFile: rel(files) } : {}),
        env: {
          WHATWG_TRANSCODE_ADDON: path.join(release, 'whatwg_transcode.node'),
          WHATWG_TRANSCODE_STREAM_ADDON: path.join(release, 'whatwg_transcode_stream.node'),
          ...(arch === 'arm64' ? { WHATWG_TEST_EMULATOR: 'qemu-user' } : {}),
        },
        differences: 'bun',
        parse: parseBun,
      }];
    })),
    deno: denoPlan(rt.deno, deno),
    'deno-latest': denoPlan(rt.denoLatest, deno),
  };
}

// Deno's plan, for each of the pinned Deno versions.
function denoPlan(command, env) {
  return {
    command,
    // The flags an addon needs in Deno: --allow-ffi to load it,
    // --allow-read for its file, --allow-env for the loader's variables.
    // The tests also start processes and write temporary files.
    args: ['test', '--allow-ffi', '--allow-read', '--allow-env', '--allow-run', '--allow-write', '--allow-sys', '--no-check', '--reporter=tap'],
    // One file at a time: deno test refuses the whole run when one file
    // does not parse.
    perFile: rel(denoFiles),
    env,
    parse: parseTap,
  };
}

// The package imported by path as an ES module, with no flag but the
// permissions the addon needs (test/runtimes/esm-by-path.mjs), by a program
// in this checkout and by one outside it (which Deno resolves differently):
// null when both give the expected values, else what went wrong.
const ESM_EXPECTED = JSON.stringify([[0x93, 0xfa, 0x96, 0x7b], '\u00e9', '\u65e5', 'shift_jis', 'function', true]);
function esmByPath(plan) {
  const script = path.join(root, 'test', 'runtimes', 'esm-by-path.mjs');
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-esm-'));
  const copy = path.join(outside, 'program.mjs');
  fs.writeFileSync(copy, fs.readFileSync(script, 'utf8').replace("'../../index.mjs'",
    JSON.stringify(require('node:url').pathToFileURL(path.join(root, 'index.mjs')).href)));
  try {
    for (const program of [script, copy]) {
      const r = spawnSync(plan.command, ['run', '--allow-ffi', '--allow-read', '--allow-env', program], {
        cwd: path.dirname(program), env: { ...process.env, ...plan.env, NO_COLOR: '1' }, encoding: 'utf8', timeout: 120000,
      });
      if (r.error) return r.error.message;
      const got = r.stdout.trim();
      if (r.status !== 0 || got !== ESM_EXPECTED) return `${program}: status ${r.status}: ${got}${r.stderr.slice(-2000)}`;
    }
    return null;
  } finally {
    fs.rmSync(outside, { recursive: true, force: true });
  }
}

// TAP as node --test and deno test write it: a test's subtests come before
// it, indented one level (four spaces) deeper. Returns the passed and failed
// tests, each as its suites' and its own names joined by " > ".
function parseTap(output) {
  const pending = [[]];
  for (const line of output.split('\n')) {
    const m = /^( *)(not ok|ok) \d+ - (.*?)(?: # (SKIP|TODO)\b.*)?$/.exec(line);
    if (!m) continue;
    const level = m[1].length / 4;
    while (pending.length <= level + 1) pending.push([]);
    const children = pending[level + 1];
    pending[level + 1] = [];
    pending[level].push({ name: m[3], ok: m[2] === 'ok', skipped: Boolean(m[4]), children });
  }
  const result = { passed: [], failed: [], skipped: [] };
  const walk = (entry, prefix) => {
    const name = prefix ? `${prefix} > ${entry.name}` : entry.name;
    if (entry.children.length) {
      entry.children.forEach((c) => walk(c, name));
      // A suite that failed with every test in it passing failed by itself
      // (a hook, or a file that did not load).
      if (!entry.ok && entry.children.every((c) => c.ok)) result.failed.push(name);
    } else {
      result[entry.skipped ? 'skipped' : entry.ok ? 'passed' : 'failed'].push(name);
    }
  };
  pending[0].forEach((e) => walk(e, ''));
  return result;
}

// bun test's lines: "(pass) suite > test [1.00ms]", "(fail) …", "(skip) …".
function parseBun(output) {
  const result = { passed: [], failed: [], skipped: [] };
  const seen = new Set();
  for (const line of output.split('\n')) {
    const m = /^\((pass|fail|skip)\) (.*?)(?: \[[\d.]+m?s\])?$/.exec(line);
    // bun repeats the failures in its summary.
    if (!m || seen.has(line)) continue;
    seen.add(line);
    result[{ pass: 'passed', fail: 'failed', skip: 'skipped' }[m[1]]].push(m[2]);
  }
  return result;
}

// A run that takes longer than this is stopped, with every process it
// started (a child that never ends would otherwise hold the run forever).
const TIMEOUT_SECONDS = 900;

function runOnce(plan, args) {
  return new Promise((resolve) => {
    const env = { ...process.env, ...plan.env, NO_COLOR: '1', FORCE_COLOR: '0' };
    delete env.NODE_OPTIONS;
    delete env.NODE_TEST_CONTEXT;
    // A process group of its own, so that the timeout stops it whole.
    const child = spawn(plan.command, args, { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    let output = '';
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }, TIMEOUT_SECONDS * 1000);
    child.stdout.on('data', (c) => { output += c; });
    child.stderr.on('data', (c) => { output += c; });
    child.on('error', (err) => resolve({ error: err.message, output }));
    child.on('close', (status) => {
      clearTimeout(timer);
      resolve({ status, output, timedOut });
    });
  });
}

// Runs a runtime's plan; returns its passed, failed and skipped tests, its
// output, and how long it took.
async function run(name, plan) {
  const started = Date.now();
  const result = { name, passed: [], failed: [], skipped: [], output: '' };
  for (const file of plan.perFile || [null]) {
    const r = await runOnce(plan, file ? [...plan.args, file] : plan.args);
    result.output += r.output;
    if (r.error) result.error = r.error;
    const parsed = plan.parse(r.output);
    for (const k of ['passed', 'failed', 'skipped']) result[k].push(...parsed[k]);
    if (r.timedOut) result.failed.push(`${file ? file.slice(2) : 'the run'} (stopped after ${TIMEOUT_SECONDS} s)`);
    // A file that ran no test at all did not load.
    if (file && r.status !== 0 && !parsed.passed.length && !parsed.failed.length) result.failed.push(`${file.slice(2)} (did not load)`);
  }
  result.seconds = (Date.now() - started) / 1000;
  return result;
}

async function main() {
  const rt = runtimes();
  const all = plans(rt);
  const wanted = process.argv.length > 2 ? process.argv.slice(2) : Object.keys(all).filter((k) => !all[k].musl);
  for (const w of wanted) if (!all[w]) throw new Error(`unknown runtime ${w} (one of: ${Object.keys(all).join(', ')})`);
  for (const w of wanted.filter((k) => all[k].musl)) {
    const { command, env } = require('./release-musl-root.js').muslBun({ arch: all[w].musl });
    all[w].command = command;
    Object.assign(all[w].env, env);
    if (!fs.existsSync(all[w].env.WHATWG_TRANSCODE_ADDON)) throw new Error(`${all[w].env.WHATWG_TRANSCODE_ADDON} is missing: run npm run test:platforms -- --only linux-musl first`);
  }
  if (!fs.existsSync(path.join(root, 'build', 'Release', 'whatwg_transcode.node'))) {
    throw new Error('build/Release/whatwg_transcode.node is missing: run npm test (or npx cmake-js compile) first');
  }
  // Two runtimes at a time: each runs its files in parallel already.
  const results = [];
  const queue = [...wanted];
  await Promise.all([0, 1].map(async () => {
    while (queue.length) {
      const name = queue.shift();
      const r = await run(name, all[name]);
      results.push(r);
      process.stdout.write(`test-runtimes: ${name} done in ${r.seconds.toFixed(0)} s\n`);
    }
  }));

  let bad = 0;
  const lines = [];
  for (const name of wanted.filter((w) => w.startsWith('deno'))) {
    const failure = esmByPath(all[name]);
    if (failure) bad++;
    lines.push(`${name}: ES module imported by path ${failure ? `FAILED: ${failure}` : 'works'}`);
  }
  for (const name of wanted) {
    const r = results.find((x) => x.name === name);
    // deno-latest shares the differences listed for deno unless it has its
    // own; the musl runs share Bun's.
    const known = differences[all[name].differences || name] || differences[name.replace(/-latest$/, '')] || {};
    if (r.error || (r.passed.length === 0 && r.failed.length === 0)) {
      bad++;
      lines.push(`${name}: did not run${r.error ? ` (${r.error})` : ''}\n${r.output.slice(-3000)}`);
      continue;
    }
    const unexpected = r.failed.filter((t) => !(t in known));
    // An entry given as { "reason": …, "intermittent": true } fails only
    // some of the time, and may pass.
    const stale = Object.keys(known).filter((t) => r.passed.includes(t) && !known[t].intermittent);
    // A run of some of the files does not see every listed test; a listed
    // test that skipped itself (as those that need more free memory than
    // there is do) did run.
    const ran = (t) => r.passed.includes(t) || r.failed.includes(t) || r.skipped.includes(t);
    const missing = all[name].subset ? [] : Object.keys(known).filter((t) => !ran(t));
    bad += unexpected.length + stale.length + missing.length;
    lines.push(`${name}: ${r.passed.length} passed, ${r.failed.length} failed (${r.failed.length - unexpected.length} known differences), ${r.skipped.length} skipped, ${r.seconds.toFixed(0)} s`);
    for (const t of unexpected) lines.push(`  FAILED, not a known difference: ${t}`);
    for (const t of stale) lines.push(`  passes now, but listed in test/runtimes/differences.json: ${t}`);
    for (const t of missing) lines.push(`  listed in test/runtimes/differences.json, but no such test ran: ${t}`);
    if (unexpected.length && process.env.WHATWG_RUNTIMES_VERBOSE === '1') lines.push(r.output);
  }
  process.stdout.write(`${lines.join('\n')}\n`);
  process.exitCode = bad ? 1 : 0;
}

main().catch((err) => {
  process.stderr.write(`test-runtimes: ${err.message}\n`);
  process.exitCode = 1;
});
