'use strict';
// Every code block of README.md, run as a reader would paste it, in a
// project that has the package installed (a node_modules link to this
// checkout) and the files the examples read:
// - ```js: pasted into the Node REPL; each line marked "// throws" must
//   throw, and nothing else may (a missing require, a wrong name, an example
//   that fails);
// - ```console: a shell transcript; each "$ command" is run and must print
//   the lines after it;
// - ```sh: shell commands, run in the project;
// - ```sh fresh-machine: commands for a fresh machine or a new install
//   (installing packages, building), not run here: listed as skipped;
// - ```text: usage and messages, not code.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root, transcode } = require('./support.js');

const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
// [info string, code, line number]
const blocks = [];
{
  const lines = readme.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const open = /^```(.*)$/.exec(lines[i]);
    if (!open) continue;
    const start = i;
    const code = [];
    for (i++; i < lines.length && lines[i] !== '```'; i++) code.push(lines[i]);
    blocks.push({ info: open[1].trim(), code: code.join('\n'), line: start + 1 });
  }
}

const posix = process.platform !== 'win32' && !process.versions.deno;

describe('README.md code blocks', () => {
  let project;
  before(() => {
    project = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-readme-'));
    const modules = path.join(project, 'node_modules');
    fs.mkdirSync(path.join(modules, '.bin'), { recursive: true });
    fs.symlinkSync(root, path.join(modules, 'whatwg-transcode'), 'junction');
    fs.symlinkSync(path.join(root, 'bin', 'whatwg-transcode.js'), path.join(modules, '.bin', 'whatwg-transcode'));
    // The files the examples read.
    const notes = transcode.encode('日本語のメモ、ｶﾀｶﾅ\n', 'shift_jis');
    fs.writeFileSync(path.join(project, 'notes.sjis.txt'), notes);
    fs.writeFileSync(path.join(project, 'export.sjis.csv'), transcode.encode('名前,値\n東京,1\n', 'shift_jis'));
  });
  after(() => fs.rmSync(project, { recursive: true, force: true }));

  it('each have a known language tag', () => {
    for (const { info, line } of blocks) {
      assert.ok(['js', 'console', 'sh', 'sh fresh-machine', 'text'].includes(info), `README.md:${line}: \`\`\`${info}`);
    }
  });

  const env = () => ({
    ...process.env,
    PATH: `${path.join(project, 'node_modules', '.bin')}${path.delimiter}${path.dirname(process.execPath)}${path.delimiter}${process.env.PATH}`,
    NODE_REPL_HISTORY: '',
    NODE_NO_READLINE: '1',
    npm_config_offline: 'true',
  });

  for (const { info, code, line } of blocks) {
    const title = `README.md:${line} (${info}): ${code.split('\n')[0].slice(0, 60)}`;
    if (info === 'text') continue;
    if (info === 'sh fresh-machine') {
      it(title, { skip: 'commands for a fresh machine or a new install, not run here' }, () => {});
      continue;
    }
    if (info === 'js') {
      it(title, { skip: process.versions.bun || process.versions.deno ? 'pasted into the Node REPL' : false }, () => {
        const r = spawnSync(process.execPath, ['-i'], { cwd: project, input: `${code}\n.exit\n`, encoding: 'utf8', env: env(), timeout: 60000 });
        assert.equal(r.status, 0, r.stderr);
        const uncaught = r.stdout.split('\n').filter((l) => l.includes('Uncaught'));
        const throwing = code.split('\n').filter((l) => /\/\/ throws\b/.test(l));
        assert.equal(uncaught.length, throwing.length, `${r.stdout}\nexpected to throw:\n${throwing.join('\n')}`);
        for (const l of uncaught) assert.doesNotMatch(l, /ReferenceError|SyntaxError|Cannot find module/, r.stdout);
      });
      continue;
    }
    it(title, { skip: posix ? false : 'POSIX shell commands' }, () => {
      if (info === 'sh') {
        const r = spawnSync('sh', ['-c', code], { cwd: project, encoding: 'utf8', env: env(), timeout: 60000 });
        assert.equal(r.status, 0, r.stdout + r.stderr);
        return;
      }
      // A transcript: "$ command" lines and what each prints (standard
      // output and standard error together).
      const steps = [];
      for (const l of code.split('\n')) {
        if (l.startsWith('$ ')) steps.push({ command: l.slice(2), output: [] });
        else steps[steps.length - 1].output.push(l);
      }
      for (const { command, output } of steps) {
        const r = spawnSync('bash', ['-c', `exec 2>&1; ${command}`], { cwd: project, encoding: 'utf8', env: env(), timeout: 60000 });
        assert.equal(r.stdout, output.map((l) => `${l}\n`).join(''), command);
      }
    });
  }
});
