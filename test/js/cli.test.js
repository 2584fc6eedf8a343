'use strict';
// The command-line transcoder, run as a user runs it: conversions, exit
// statuses and messages, the output file's all-or-nothing replacement, large
// inputs, the progress line on a terminal, and the encoding list it relies on.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root, transcode, hex } = require('./support.js');

const cli = path.join(root, 'bin', 'whatwg-transcode.js');
const encodings = require(path.join(root, 'lib', 'labels.json'));
const { version } = require(path.join(root, 'package.json'));

function run(args, { input, cwd } = {}) {
  const r = spawnSync(process.execPath, [cli, ...args], {
    input: input === undefined ? Buffer.alloc(0) : input,
    cwd: cwd || root,
    maxBuffer: 1 << 30,
    timeout: 60000,
  });
  assert.equal(r.error, undefined);
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString('utf8') };
}

let tmp;
before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-cli-'));
});
after(() => {
  fs.rmSync(tmp, { recursive: true, force: true });
});

describe('conversions', () => {
  it("the README's first command prints the sample's text in UTF-8", () => {
    const sample = fs.readFileSync(path.join(root, 'samples', 'shift_jis.txt'));
    const r = run(['--from', 'shift_jis', 'samples/shift_jis.txt']);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr, '');
    // Node's own Shift_JIS decoder is an independent judge of the sample.
    const text = new TextDecoder('shift_jis', { fatal: true }).decode(sample);
    assert.match(text, /日本語/);
    assert.equal(r.stdout.toString('utf8'), text);
    assert.ok(sample.some((b) => b >= 0x80) && !sample.equals(r.stdout), 'the sample is Shift_JIS, not UTF-8');
  });

  // [what, arguments, input, expected output]
  const cases = [
    ['--to defaults to utf-8', ['--from', 'latin1'], hex('63 61 66 E9 20 80 0A'), 'café €\n'],
    ['into a legacy encoding', ['-f', 'utf-8', '-t', 'shift_jis'], Buffer.from('日本語'), hex('93 FA 96 7B 8C EA')],
    ['--name=value forms', ['--from=utf-8', '--to=iso-2022-jp'], Buffer.from('日'), hex('1B 24 42 46 7C 1B 28 42')],
    ['between two legacy encodings', ['-f', 'euc-jp', '-t', 'sjis'], hex('C6 FC CB DC'), hex('93 FA 96 7B')],
    ['"-" names standard input', ['-f', 'utf-8', '-t', 'latin1', '-'], Buffer.from('é'), hex('E9')],
    ['a byte order mark overrides --from and is removed', ['-f', 'latin1'], hex('FF FE 68 00 E9 00'), 'hé'],
    ['the same encoding on both sides still removes the mark', ['-f', 'utf-8', '-t', 'utf8'], hex('EF BB BF 61'), 'a'],
    ['the same legacy encoding on both sides', ['-f', 'sjis', '-t', 'shift_jis'], hex('93 FA 0A'), hex('93 FA 0A')],
    ['a U+FFFD in well-formed input is text, not an error', ['-f', 'utf-8', '-t', 'gb18030'], hex('EF BF BD 41'), hex('84 31 A4 37 41')],
    ['a U+FFFD in a legacy input', ['-f', 'gb18030'], hex('84 31 A4 37'), '\uFFFD'],
    ['--replace turns malformed input into U+FFFD', ['-f', 'utf-8', '-r'], hex('61 FF 62'), 'a\uFFFDb'],
    ['--replace in the same encoding repairs the input', ['-f', 'utf-8', '-t', 'utf-8', '--replace'], hex('C3'), '\uFFFD'],
    ['--replace into a target that has U+FFFD', ['-f', 'sjis', '-t', 'gb18030', '--replace'], hex('81'), hex('84 31 A4 37')],
    ['empty input, empty output', ['-f', 'utf-16be', '-t', 'big5'], Buffer.alloc(0), Buffer.alloc(0)],
  ];
  for (const [what, args, input, expected] of cases) {
    it(what, () => {
      const r = run(args, { input });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr, '');
      assert.deepEqual(r.stdout, Buffer.isBuffer(expected) ? expected : Buffer.from(expected));
    });
  }

  it('a UTF-16 target label writes UTF-8, and says so on standard error', () => {
    const r = run(['-f', 'latin1', '-t', 'UTF-16LE'], { input: hex('E9') });
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(r.stdout, Buffer.from('é'));
    assert.match(r.stderr, /note: UTF-16LE \(UTF-16LE\) is written as UTF-8/);
  });
});

describe('failures: exit status and message, and no output', () => {
  // [what, arguments, input, exit status, the message on standard error]
  const cases = [
    ['malformed input', ['--from', 'utf-8'], hex('61 FF'), 1, 'Decoding from utf-8 to UTF-8 had unmappable characters'],
    ['malformed input into a target without U+FFFD', ['-f', 'UTF8', '-t', 'shift_jis'], hex('FF'), 1,
      'Decoding from UTF8 to UTF-8 had unmappable characters'],
    ['malformed input is reported before an unmappable character', ['-f', 'sjis', '-t', 'latin1'], hex('82 A0 81'), 1,
      'Decoding from sjis to UTF-8 had unmappable characters'],
    ['malformed input in the same encoding', ['-f', 'euc-kr', '-t', 'euc-kr'], hex('B0'), 1,
      'Decoding from euc-kr to UTF-8 had unmappable characters'],
    ['malformed input into gb18030, which has U+FFFD', ['-f', 'big5', '-t', 'gb18030'], hex('A4'), 1,
      'Decoding from big5 to UTF-8 had unmappable characters'],
    ['an unmappable character', ['-f', 'utf-8', '-t', 'latin1'], Buffer.from('ok ✓'), 1,
      'Encoding from utf-8 to latin1 had unmappable characters'],
    ['an unmappable character in the same encoding', ['-f', 'big5', '-t', 'big5'], hex('87 40'), 1,
      'Encoding UTF-8 to big5 had unmappable characters'],
    ['--replace into a target without U+FFFD', ['-f', 'sjis', '-t', 'euc-jp', '--replace'], hex('81'), 1,
      'Encoding from sjis to euc-jp had unmappable characters'],
    ['an unsupported --from', ['--from', 'utf-9'], Buffer.from('a'), 2, 'Unsupported encoding label: utf-9'],
    ['an unsupported --to', ['--from', 'utf-8', '--to', 'ebcdic'], Buffer.from('a'), 2, 'Unsupported encoding label: ebcdic'],
    ['no --from', ['--to', 'utf-8'], Buffer.from('a'), 2, 'missing --from'],
    ['an unknown option', ['--from', 'utf-8', '--fast'], Buffer.from('a'), 2, 'unknown option --fast'],
    ['an option without its value', ['--from'], Buffer.from('a'), 2, 'option --from needs a value'],
    ['two input files', ['-f', 'utf-8', 'a.txt', 'b.txt'], Buffer.from('a'), 2, 'one input file at most'],
    ['an input file that does not exist', ['-f', 'utf-8', 'no-such-file.txt'], Buffer.from('a'), 3,
      'cannot read no-such-file.txt: no such file'],
    ['an input that is a directory', ['-f', 'utf-8', 'samples'], Buffer.from('a'), 3, 'cannot read samples'],
  ];
  for (const [what, args, input, status, message] of cases) {
    it(`${what}: ${status}`, () => {
      const r = run(args, { input });
      assert.equal(r.status, status, r.stderr);
      assert.ok(r.stderr.startsWith('whatwg-transcode: '), r.stderr);
      assert.ok(r.stderr.includes(message), r.stderr);
      assert.equal(r.stdout.length, 0);
    });
  }
});

describe('the output file', () => {
  const list = (dir) => fs.readdirSync(dir).sort();

  it('is written, replaced whole with its permissions kept, and may be the input itself', () => {
    const dir = fs.mkdtempSync(path.join(tmp, 'out-'));
    const out = path.join(dir, 'out.txt');
    let r = run(['-f', 'sjis', '-o', out], { input: hex('93 FA') });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout.length, 0);
    assert.equal(fs.readFileSync(out, 'utf8'), '日');

    fs.writeFileSync(out, 'a much longer old content that must not survive in part');
    fs.chmodSync(out, 0o640);
    r = run(['-f', 'latin1', '--output', out], { input: hex('E9') });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(fs.readFileSync(out, 'utf8'), 'é');
    assert.equal(fs.statSync(out).mode & 0o777, 0o640);

    r = run(['-f', 'utf-8', '-t', 'latin1', out, '-o', out]);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(fs.readFileSync(out), hex('E9'));
    assert.deepEqual(list(dir), ['out.txt']);
  });

  it('is left as it was, with no temporary file beside it, when the conversion fails', () => {
    const dir = fs.mkdtempSync(path.join(tmp, 'keep-'));
    const out = path.join(dir, 'out.txt');
    fs.writeFileSync(out, 'previous');
    for (const [args, input, status] of [
      [['-f', 'utf-8', '-o', out], hex('FF'), 1],
      [['-f', 'utf-8', '-t', 'latin1', '-o', out], Buffer.from('✓'), 1],
      [['-f', 'nope', '-o', out], Buffer.from('a'), 2],
    ]) {
      const r = run(args, { input });
      assert.equal(r.status, status, r.stderr);
      assert.equal(fs.readFileSync(out, 'utf8'), 'previous');
      assert.deepEqual(list(dir), ['out.txt']);
    }
    const fresh = path.join(dir, 'fresh.txt');
    const r = run(['-f', 'utf-8', '-o', fresh], { input: hex('FF') });
    assert.equal(r.status, 1);
    assert.deepEqual(list(dir), ['out.txt']);
  });

  it('that cannot be written is an input/output error, and leaves no temporary file', () => {
    const dir = fs.mkdtempSync(path.join(tmp, 'unwritable-'));
    fs.mkdirSync(path.join(dir, 'a-directory'));
    for (const target of [path.join(dir, 'a-directory'), path.join(dir, 'missing', 'out.txt')]) {
      const r = run(['-f', 'utf-8', '-o', target], { input: Buffer.from('text') });
      assert.equal(r.status, 3, r.stderr);
      assert.ok(r.stderr.includes(`cannot write ${target}`), r.stderr);
      assert.deepEqual(list(dir), ['a-directory']);
      assert.deepEqual(list(path.join(dir, 'a-directory')), []);
    }
  });

  it('named by a symbolic link replaces the file the link points to', () => {
    const dir = fs.mkdtempSync(path.join(tmp, 'link-'));
    fs.writeFileSync(path.join(dir, 'real.txt'), 'old');
    fs.symlinkSync('real.txt', path.join(dir, 'link.txt'));
    const r = run(['-f', 'latin1', '-o', path.join(dir, 'link.txt')], { input: hex('E9') });
    assert.equal(r.status, 0, r.stderr);
    assert.ok(fs.lstatSync(path.join(dir, 'link.txt')).isSymbolicLink());
    assert.equal(fs.readFileSync(path.join(dir, 'real.txt'), 'utf8'), 'é');
    assert.deepEqual(list(dir), ['link.txt', 'real.txt']);
  });
});

describe('large inputs', () => {
  // About 40 MiB of Shift_JIS lines: more than two read chunks, not a
  // multiple of one, and above the size that shows progress.
  let file;
  let expected;
  before(() => {
    const line = '日本語のテキスト、ｶﾀｶﾅ and ASCII ①②③\n';
    const count = Math.ceil((40 * 1024 * 1024 + 12345) / transcode.encode(line, 'shift_jis').length);
    file = path.join(tmp, 'large.sjis');
    fs.writeFileSync(file, transcode.encode(line.repeat(count), 'shift_jis'));
    expected = Buffer.from(line.repeat(count));
  });

  function assertExpected(out) {
    assert.equal(out.length, expected.length);
    assert.ok(out.equals(expected));
  }

  it('convert from a file and from a pipe', () => {
    const fromFile = run(['-f', 'shift_jis', file]);
    assert.equal(fromFile.status, 0, fromFile.stderr);
    assertExpected(fromFile.stdout);
    const fromPipe = run(['-f', 'shift_jis'], { input: fs.readFileSync(file) });
    assert.equal(fromPipe.status, 0, fromPipe.stderr);
    assert.ok(fromPipe.stdout.equals(fromFile.stdout));
  });

  it('on a terminal, progress goes to standard error and the output stays exact', (t) => {
    const out = path.join(tmp, 'large.utf8');
    const command = [process.execPath, cli, '-f', 'shift_jis', file, '-o', out].map((a) => `'${a}'`).join(' ');
    // script(1) gives the command a terminal (its standard error here) and
    // copies what the terminal shows to its own standard output.
    const r = spawnSync('script', ['-q', '-e', '-c', command, '/dev/null'], { encoding: 'utf8', timeout: 60000 });
    if (r.error) return t.skip('script(1) is not installed');
    assert.equal(r.status, 0, r.stdout + r.stderr);
    assert.match(r.stdout, /reading .*large\.sjis: .* MiB of .* MiB/);
    assertExpected(fs.readFileSync(out));
    // Without a terminal there is no progress line.
    const quiet = run(['-f', 'shift_jis', file, '-o', out]);
    assert.equal(quiet.stderr, '');
  });
});

describe('--list, --help, --version', () => {
  it('--list prints every encoding with its labels, as lib/labels.json has them', () => {
    const r = run(['--list']);
    assert.equal(r.status, 0);
    const listed = r.stdout.toString('utf8').trimEnd().split('\n').map((line) => {
      const [name, ...labels] = line.trim().split(/\s+/);
      return { name, labels };
    });
    assert.deepEqual(listed, encodings);
  });

  it('--help prints the usage and the exit statuses; --version the package version', () => {
    const help = run(['--help']);
    assert.equal(help.status, 0);
    const text = help.stdout.toString('utf8');
    assert.match(text, /^Usage: whatwg-transcode --from <label>/);
    for (const status of ['0  converted', '1  conversion failed', '2  usage error', '3  input or output error']) {
      assert.ok(text.includes(status), status);
    }
    const v = run(['--version']);
    assert.equal(v.status, 0);
    assert.equal(v.stdout.toString('utf8'), `whatwg-transcode ${version}\n`);
  });
});

describe('lib/labels.json', () => {
  // Two labels name the same encoding exactly when encodeWithBuffer returns
  // these bytes unchanged: otherwise the mark selects UTF-8, FF becomes
  // U+FFFD, and the output differs or the target cannot represent it.
  const probe = hex('EF BB BF FF');
  function same(a, b) {
    try {
      return transcode.encodeWithBuffer(probe, a, b).equals(probe);
    } catch {
      return false;
    }
  }

  it('names 40 distinct encodings, each label resolving to its own', () => {
    assert.equal(encodings.length, 40);
    for (const a of encodings) {
      for (const b of encodings) assert.equal(same(a.name, b.name), a === b, `${a.name} / ${b.name}`);
      for (const label of a.labels) {
        assert.ok(same(label, a.name), `${label} names ${a.name}`);
        assert.ok(same(`\t ${label.toUpperCase()}\n`, a.name), `${label} in upper case, with whitespace`);
      }
    }
    const all = encodings.flatMap((e) => e.labels);
    assert.equal(new Set(all).size, all.length, 'no label is listed twice');
  });

  it("is the README's table of encodings and labels", () => {
    const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
    const table = readme.slice(readme.indexOf('## Encodings and their labels'));
    const rows = [...table.matchAll(/^\| ([^|`]+?) \| (`[^|]+`) \|$/gm)].map(([, name, labels]) => ({
      name,
      labels: labels.split(', ').map((l) => l.replace(/`/g, '')),
    }));
    assert.deepEqual(rows, encodings);
  });

  it("agrees with Node's TextDecoder on the encoding of every label", () => {
    for (const { name, labels } of encodings) {
      for (const label of labels) {
        let resolved;
        try {
          resolved = new TextDecoder(label).encoding;
        } catch (err) {
          // Node names the encoding it does not support: iso-8859-16,
          // x-user-defined and replacement (for its own labels too).
          const m = /The "([^"]+)" encoding is not supported/.exec(err.message);
          if (!m) throw err;
          resolved = m[1];
        }
        assert.equal(resolved, name.toLowerCase(), label);
      }
    }
  });
});
