'use strict';
// The command line's -f auto, -f html and --detect, run as a user runs them.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root, transcode } = require('./support.js');

const cli = path.join(root, 'bin', 'whatwg-transcode.js');

function run(args, input = Buffer.alloc(0)) {
  const r = spawnSync(process.execPath, [cli, ...args], { input, cwd: root, timeout: 60000 });
  assert.equal(r.error, undefined);
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString('utf8') };
}

let tmp;
const file = (name, bytes) => {
  const p = path.join(tmp, name);
  fs.writeFileSync(p, bytes);
  return p;
};
before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-detect-'));
});
after(() => {
  fs.rmSync(tmp, { recursive: true, force: true });
});

const page = Buffer.from('<meta charset="koi8-r"><p>\xf0\xd2\xc9\xd7\xc5\xd4</p>', 'latin1');
const utf8 = Buffer.from('caf\u00e9 cr\u00e8me br\u00fbl\u00e9e', 'utf8');

describe('whatwg-transcode -f html and -f auto', () => {
  it('converts with the encoding the page names, or the one detected', () => {
    const html = run(['-f', 'HTML', '-t', 'utf-8', file('page.html', page)]);
    assert.equal(html.status, 0, html.stderr);
    assert.equal(html.stdout.toString('utf8'), '<meta charset="koi8-r"><p>Привет</p>');
    // A page that names no encoding is detected.
    const unnamed = Buffer.from('<p>caf\u00e9 cr\u00e8me br\u00fbl\u00e9e</p>', 'utf8');
    assert.equal(run(['-f', 'html'], unnamed).stdout.toString('utf8'), unnamed.toString('utf8'));
    const auto = run(['-f', 'auto', '-t', 'utf-16le'], utf8);
    assert.equal(auto.status, 0, auto.stderr);
    assert.equal(auto.stdout.toString('utf16le'), transcode.decodeDetected(utf8).text);
  });

  it('places a malformed byte in the whole input', () => {
    const bad = Buffer.concat([Buffer.from('<meta charset=utf-8>\n'), Buffer.from([0xff])]);
    const r = run(['-f', 'html'], bad);
    assert.equal(r.status, 1);
    assert.match(r.stderr, /malformed utf-8 input at byte 21 \(line 2, column 1\)/);
  });

  it('keeps the labels of the standard: auto and html are no labels of the core functions', () => {
    assert.throws(() => transcode.decode(utf8, 'auto'));
    assert.throws(() => new transcode.TextDecoder('html'), RangeError);
    assert.equal(run(['-f', 'automatic'], utf8).status, 2);
  });
});

describe('whatwg-transcode --detect', () => {
  it('prints one line per file, each file named as given', () => {
    const files = [file('a.html', page), file('b.txt', utf8), file('c.txt', Buffer.from('\ufeffhi', 'utf16le'))];
    const r = run(['--detect', ...files]);
    assert.equal(r.status, 0, r.stderr);
    const lines = r.stdout.toString('utf8').trimEnd().split('\n');
    assert.equal(lines.length, 3);
    lines.forEach((line, i) => assert.ok(line.startsWith(`${files[i]}: `), line));
    assert.match(lines[1], /: utf-8 \(confidence (0|1)\.\d\d\)$/);
    assert.equal(lines[2], `${files[2]}: utf-16le (byte order mark)`);
    // As a browser would read the page.
    assert.equal(run(['--detect', '-f', 'html', files[0]]).stdout.toString(), `${files[0]}: koi8-r (meta)\n`);
  });

  it('reads standard input, and goes on past a file it cannot read', () => {
    assert.match(run(['--detect'], utf8).stdout.toString(), /^standard input: utf-8 /);
    const missing = path.join(tmp, 'missing.txt');
    const r = run(['--detect', missing, file('d.txt', utf8)]);
    assert.equal(r.status, 3);
    assert.match(r.stderr, /cannot read .*missing\.txt: no such file/);
    assert.match(r.stdout.toString(), /d\.txt: utf-8 /);
  });
});
