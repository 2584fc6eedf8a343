'use strict';
// The command-line transcoder, run as a user runs it: conversions, exit
// statuses and messages with the place of the failure, the output file's
// all-or-nothing replacement, large inputs in constant memory, the progress
// line on a terminal, and the encoding list it relies on.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { root, transcode, hex } = require('./support.js');
const { LinePositions } = require(path.join(root, 'bin', 'lib', 'cli-position.js'));
const { formatProgress } = require(path.join(root, 'bin', 'lib', 'cli-progress.js'));
const { getEncoding } = require(path.join(root, 'lib', 'encodings.js'));

const cli = path.join(root, 'bin', 'whatwg-transcode.js');
// Windows has neither POSIX permission bits nor symbolic links for everyone.
const posixFiles = process.platform === 'win32' && 'POSIX permissions and symbolic links: not on Windows';
const posixSignals = process.platform === 'win32' && 'a process ended by SIGTERM: POSIX signals, not on Windows';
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
    ['--to utf-16le writes UTF-16LE', ['-f', 'utf-8', '-t', 'UTF-16LE'], Buffer.from('é😀'), hex('E9 00 3D D8 00 DE')],
    ['--to utf-16be writes UTF-16BE', ['-f', 'sjis', '-t', 'unicodefffe'], hex('93 FA 41'), hex('65 E5 00 41')],
    ['--bom on a UTF-16 output', ['-f', 'latin1', '-t', 'utf-16le', '--bom'], hex('E9'), hex('FF FE E9 00')],
    ['--bom on a UTF-8 output', ['-f', 'latin1', '--bom'], hex('E9'), hex('EF BB BF C3 A9')],
    ['--html writes what the output cannot represent as references', ['-f', 'utf-8', '-t', 'latin1', '--html'],
      Buffer.from('ok ✓ 😀'), 'ok &#10003; &#128512;'],
    ['--html with --replace: U+FFFD as a reference', ['-f', 'utf-8', '-t', 'sjis', '--html', '-r'], hex('41 FF'), 'A&#65533;'],
  ];
  for (const [what, args, input, expected] of cases) {
    it(what, () => {
      const r = run(args, { input });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr, '');
      assert.deepEqual(r.stdout, Buffer.isBuffer(expected) ? expected : Buffer.from(expected));
    });
  }

});

describe('failures: exit status and message, and no output', () => {
  // [what, arguments, input, exit status, the message on standard error]
  const cases = [
    ['malformed input', ['--from', 'utf-8'], hex('61 FF'), 1, 'malformed utf-8 input at byte 1 (line 1, column 2)'],
    ['malformed input into a target without U+FFFD', ['-f', 'UTF8', '-t', 'shift_jis'], hex('FF'), 1,
      'malformed utf-8 input at byte 0 (line 1, column 1)'],
    ['the first failure in the input is the one reported', ['-f', 'sjis', '-t', 'latin1'], hex('41 82 A0 81'), 1,
      'U+3042 at line 1, column 2 cannot be encoded in windows-1252'],
    ['malformed input in the same encoding', ['-f', 'euc-kr', '-t', 'euc-kr'], hex('B0'), 1,
      'malformed euc-kr input at byte 0 (line 1, column 1)'],
    ['malformed input into gb18030, which has U+FFFD', ['-f', 'big5', '-t', 'gb18030'], hex('A4'), 1,
      'malformed big5 input at byte 0 (line 1, column 1)'],
    ['an unmappable character', ['-f', 'utf-8', '-t', 'latin1'], Buffer.from('ok ✓'), 1,
      'U+2713 at line 1, column 4 cannot be encoded in windows-1252'],
    ['an unmappable character in the same encoding', ['-f', 'big5', '-t', 'big5'], hex('87 40'), 1,
      'U+43F0 at line 1, column 1 cannot be encoded in big5'],
    ['--replace into a target without U+FFFD', ['-f', 'sjis', '-t', 'euc-jp', '--replace'], hex('81'), 1,
      'U+FFFD at line 1, column 1 cannot be encoded in euc-jp'],
    ['an unsupported --from', ['--from', 'utf-9'], Buffer.from('a'), 2, 'Unsupported encoding label: utf-9'],
    ['an unsupported --to', ['--from', 'utf-8', '--to', 'ebcdic'], Buffer.from('a'), 2, 'Unsupported encoding label: ebcdic'],
    ['a common name that is not a label, with the label to use', ['--from', 'cp932'], Buffer.from('a'), 2,
      'Unsupported encoding label: cp932. Use "shift_jis": '],
    ['a common name that no encoding here decodes', ['--from', 'utf-8', '--to', 'UTF-32'], Buffer.from('a'), 2,
      'Unsupported encoding label: UTF-32: no encoding here decodes UTF-32'],
    ['the replacement encoding as --to', ['--from', 'utf-8', '--to', 'iso-2022-kr'], Buffer.from('a'), 2,
      '--to iso-2022-kr names the replacement encoding, which only decodes: it cannot be written'],
    ['--bom on an output without a byte order mark', ['-f', 'utf-8', '-t', 'latin1', '--bom'], Buffer.from('a'), 2,
      '--bom needs a UTF-8, UTF-16LE or UTF-16BE output, not windows-1252'],
    ['no --from', ['--to', 'utf-8'], Buffer.from('a'), 2, 'missing --from'],
    ['an unknown option', ['--from', 'utf-8', '--fast'], Buffer.from('a'), 2, 'unknown option --fast'],
    ['an option without its value', ['--from'], Buffer.from('a'), 2, 'option --from needs a value'],
    ['two input files', ['-f', 'utf-8', 'a.txt', 'b.txt'], Buffer.from('a'), 2, 'one input file at most'],
    ['an input file that does not exist', ['-f', 'utf-8', 'no-such-file.txt'], Buffer.from('a'), 3,
      'cannot read no-such-file.txt: no such file or directory'],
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

describe('file-system errors and a closed output', () => {
  it('are one line that names the path, with no stack', () => {
    const dir = fs.mkdtempSync(path.join(tmp, 'fs-'));
    // [arguments, the whole of standard error]
    const cases = [
      [['-f', 'utf-8', path.join(dir, 'none.txt')], `cannot read ${path.join(dir, 'none.txt')}: no such file or directory`],
      [['-f', 'utf-8', dir], `cannot read ${dir}: is a directory`],
      [['-f', 'utf-8', '-o', path.join(dir, 'none', 'out.txt')], `cannot write ${path.join(dir, 'none', 'out.txt')}: no such file or directory`],
      [['-f', 'utf-8', '-o', path.join(cli, 'out.txt')], `cannot write ${path.join(cli, 'out.txt')}: a component of the path is not a directory`],
      [['-f', 'utf-8', '-o', dir], `cannot write ${dir}: is a directory`],
    ];
    for (const [args, message] of cases) {
      const r = run(args, { input: Buffer.from('a') });
      assert.equal(r.status, 3, r.stderr);
      assert.equal(r.stderr, `whatwg-transcode: ${message}\n`);
    }
    assert.deepEqual(fs.readdirSync(dir), []);
  });

  it('a reader that goes away (| head) ends the program quietly with status 0', { skip: posixSignals }, (t) => {
    if (spawnSync('bash', ['-c', 'true']).error) return t.skip('bash is not installed');
    const file = path.join(tmp, 'head.sjis');
    fs.writeFileSync(file, transcode.encode('日本語のテキスト\n'.repeat(400000), 'shift_jis'));
    const node = [process.execPath, cli].map((a) => `'${a}'`).join(' ');
    for (const command of [
      `${node} -f shift_jis '${file}' | head -c 20; echo " \${PIPESTATUS[0]}"`,
      `cat '${file}' | ${node} -f shift_jis --to utf-16le | head -c 2 >/dev/null; echo " \${PIPESTATUS[1]}"`,
    ]) {
      const r = spawnSync('bash', ['-c', command], { encoding: 'utf8', timeout: 60000 });
      assert.equal(r.stderr, '', command);
      assert.match(r.stdout, / 0\n$/, command);
    }
    const r = spawnSync('bash', ['-c', `${node} -f shift_jis '${file}' | head -c 25`], { encoding: 'utf8' });
    assert.equal(r.stdout, '日本語のテキスト\n');
  });

  it('a missing native module is reported once, with the program\'s name once', () => {
    // The package's JavaScript without any native module beside it.
    const copy = fs.mkdtempSync(path.join(tmp, 'no-module-'));
    for (const name of ['bin', 'lib', 'package.json', 'index.js']) {
      fs.cpSync(path.join(root, name), path.join(copy, name), { recursive: true });
    }
    const env = { ...process.env };
    delete env.WHATWG_TRANSCODE_ADDON;
    delete env.WHATWG_TRANSCODE_STREAM_ADDON;
    const r = spawnSync(process.execPath, [path.join(copy, 'bin', 'whatwg-transcode.js'), '-f', 'utf-8'],
      { input: 'a', encoding: 'utf8', env, cwd: copy });
    assert.equal(r.status, 4, r.stderr);
    assert.ok(r.stderr.startsWith('whatwg-transcode: no native module whatwg_transcode_stream'), r.stderr);
    assert.equal(r.stderr.split('whatwg-transcode:').length, 2, r.stderr);
    assert.doesNotMatch(r.stderr, /Require stack|\n\s+at /);
  });
});

describe('where a failure is: byte, line and column', () => {
  // [what, --from, --to, input, message]. Each input is given once on
  // standard input (lines counted as it is read) and once as a file (read
  // again up to the failure): both must say the same.
  const cases = [
    ['lines end at each line feed; a CR before one ends the line with it', 'utf-8', 'utf-8',
      Buffer.concat([Buffer.from('one\r\ntwo\n\nfour '), hex('FF')]),
      'malformed utf-8 input at byte 15 (line 4, column 6)'],
    ['a column counts characters, not bytes or UTF-16 units', 'utf-8', 'utf-8',
      Buffer.concat([Buffer.from('a\n日本😀x'), hex('C3')]), 'malformed utf-8 input at byte 13 (line 2, column 5)'],
    ['a lone CR is a character, not a line end', 'windows-1252', 'shift_jis', hex('61 0D 62 80'),
      'U+20AC at line 1, column 4 cannot be encoded in shift_jis'],
    ['two-byte characters of a legacy encoding', 'shift_jis', 'utf-8', hex('0A 93 FA 96 7B B1 82'),
      'malformed shift_jis input at byte 6 (line 2, column 4)'],
    ['a sequence the input ends inside', 'gb18030', 'utf-8', hex('41 0A 42 81 30 81'),
      'malformed gb18030 input at byte 3 (line 2, column 2)'],
    ['escape sequences are not characters', 'iso-2022-jp', 'utf-8', hex('0A 1B 24 42 46 7C 1B 28 42 78 FF'),
      'malformed iso-2022-jp input at byte 10 (line 2, column 3)'],
    ['the byte order mark is a byte but not a column', 'latin1', 'utf-8', hex('EF BB BF 61 FF'),
      'malformed utf-8 input at byte 4 (line 1, column 2)'],
    ['UTF-16LE: line feeds are units; 0A in another unit is none', 'latin1', 'utf-8',
      hex('FF FE 0A 00 0A 01 41 00 00 D8 42 00'), 'malformed utf-16le input at byte 8 (line 2, column 3)'],
    ['UTF-16BE: the same', 'utf-16be', 'utf-8', hex('00 0A 0A 00 00 41 D8 00 00 42'),
      'malformed utf-16be input at byte 6 (line 2, column 3)'],
    ['an unmappable character after one that is not', 'utf-8', 'iso-8859-2', Buffer.from('x\nČ Ω'),
      'U+03A9 at line 2, column 3 cannot be encoded in iso-8859-2'],
  ];
  for (const [what, from, to, input, message] of cases) {
    it(what, () => {
      const file = path.join(tmp, 'position.in');
      fs.writeFileSync(file, input);
      for (const r of [run(['-f', from, '-t', to], { input }), run(['-f', from, '-t', to, file])]) {
        assert.equal(r.status, 1, r.stderr);
        assert.equal(r.stderr, `whatwg-transcode: ${message}\n`);
      }
    });
  }

  it('the same place whatever the chunks the input comes in', () => {
    // Every offset of a small text in stateless encodings, the text given in
    // two pieces cut at every point before that offset (or a few bytes past
    // it, as a converter holds the start of a sequence it cannot finish).
    const text = ['a', '\n', 'é', '日', '😀', '\r', '\n', 'z', '\n', 'ｶ', 'b'];
    for (const label of ['utf-8', 'shift_jis', 'gb18030', 'utf-16le', 'utf-16be']) {
      const encode = (c) => (label === 'utf-16le' ? Buffer.from(c, 'utf16le')
        : label === 'utf-16be' ? Buffer.from(c, 'utf16le').swap16() : transcode.encode(c, label));
      // Shift_JIS has neither é nor 😀.
      const chars = text.filter((c) => label !== 'shift_jis' || (c !== 'é' && c !== '😀'));
      const pieces = chars.map(encode);
      const bytes = Buffer.concat(pieces);
      let offset = 0;
      let line = 1;
      let column = 1;
      for (let k = 0; k < chars.length; k++) {
        for (const extra of pieces[k].length > 1 ? [0, pieces[k].length - 1] : [0]) {
          for (let cut = 0; cut <= offset + extra; cut++) {
            const lines = new LinePositions(getEncoding(label));
            lines.feed(bytes.subarray(0, cut));
            lines.feed(bytes.subarray(cut, offset + extra));
            assert.deepEqual(lines.position(offset), { line, column }, `${label}, offset ${offset}, cut ${cut}+${extra}`);
          }
        }
        offset += pieces[k].length;
        if (chars[k] === '\n') {
          line++;
          column = 1;
        } else {
          column++;
        }
      }
    }
  });
});

describe('the progress line', () => {
  it('says how far and how fast, as a percentage when the size is known', () => {
    const MiB = 1024 * 1024;
    for (const [done, total, seconds, text] of [
      [0, 100 * MiB, 0, '0 % of 100.0 MiB'],
      [50 * MiB, 200 * MiB, 0.5, '25 % of 200.0 MiB, 100.0 MiB/s'],
      [3 * 1024 * MiB, 4 * 1024 * MiB, 2, '75 % of 4.00 GiB, 1.50 GiB/s'],
      [200 * MiB, 100 * MiB, 1, '100 % of 100.0 MiB, 200.0 MiB/s'],
      [40 * MiB, null, 4, '40.0 MiB, 10.0 MiB/s'],
    ]) {
      assert.equal(formatProgress(done, total, seconds), text);
    }
  });
});

describe('the output file', () => {
  const list = (dir) => fs.readdirSync(dir).sort();

  it('is written, replaced whole with its permissions kept, and may be the input itself', { skip: posixFiles }, () => {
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

  it('is left as it was when a signal ends the conversion midway, and the temporary file is removed', { skip: posixSignals, timeout: 120000 }, async () => {
    const { signals } = os.constants;
    for (const signal of ['SIGHUP', 'SIGINT', 'SIGQUIT', 'SIGTERM']) {
      const dir = fs.mkdtempSync(path.join(tmp, 'interrupted-'));
      const out = path.join(dir, 'out.txt');
      fs.writeFileSync(out, 'previous');
      const child = spawn(process.execPath, [cli, '-f', 'shift_jis', '-o', out], { stdio: ['pipe', 'ignore', 'pipe'] });
      const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
      let stderr = '';
      child.stderr.on('data', (d) => (stderr += d));
      // Input that keeps coming, 1 MiB at a time, until converted output is
      // in the temporary file.
      const chunk = Buffer.from(transcode.encode('日本語のテキスト\n'.repeat(40000), 'shift_jis'));
      let feeding = true;
      child.stdin.on('error', () => {});
      const feed = () => {
        if (feeding && child.stdin.write(chunk)) setImmediate(feed);
        else if (feeding) child.stdin.once('drain', feed);
      };
      feed();
      const tempSize = () => {
        const temp = fs.readdirSync(dir).find((f) => f.endsWith('.tmp'));
        try {
          return temp ? fs.statSync(path.join(dir, temp)).size : 0;
        } catch {
          return 0;
        }
      };
      while (tempSize() < 4 * chunk.length) await new Promise((resolve) => setTimeout(resolve, 10));
      child.kill(signal);
      const status = await exited;
      feeding = false;
      assert.deepEqual(status, { code: 128 + signals[signal], signal: null }, `${signal}: ${stderr}`);
      assert.equal(fs.readFileSync(out, 'utf8'), 'previous', signal);
      assert.deepEqual(list(dir), ['out.txt'], signal);
    }
  });

  it('is checked before any input is read: a directory fails at once', { timeout: 30000 }, async () => {
    const dir = fs.mkdtempSync(path.join(tmp, 'early-'));
    // Standard input stays open: only a check made before reading it ends
    // the program.
    const child = spawn(process.execPath, [cli, '-f', 'utf-8', '-o', dir], { stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const code = await new Promise((resolve) => child.on('exit', resolve));
    child.stdin.destroy();
    assert.equal(code, 3);
    assert.equal(stderr, `whatwg-transcode: cannot write ${dir}: is a directory\n`);
    assert.deepEqual(list(dir), []);
  });

  it('that is read-only, or in a read-only directory, fails before any input is read', { skip: posixFiles }, (t) => {
    if (process.getuid && process.getuid() === 0) return t.skip('root may write anywhere');
    const dir = fs.mkdtempSync(path.join(tmp, 'readonly-'));
    const file = path.join(dir, 'file.txt');
    fs.writeFileSync(file, 'previous');
    fs.chmodSync(file, 0o444);
    const locked = path.join(dir, 'locked');
    fs.mkdirSync(locked, 0o555);
    for (const target of [file, path.join(locked, 'new.txt')]) {
      const r = run(['-f', 'utf-8', '-o', target, 'no-such-input.txt']);
      assert.equal(r.status, 3);
      assert.equal(r.stderr, `whatwg-transcode: cannot write ${target}: permission denied\n`);
    }
    assert.equal(fs.readFileSync(file, 'utf8'), 'previous');
  });

  it('that is a named pipe is written to as it is, not replaced', { skip: posixFiles }, (t) => {
    const dir = fs.mkdtempSync(path.join(tmp, 'fifo-'));
    const fifo = path.join(dir, 'fifo');
    if (spawnSync('mkfifo', [fifo]).status !== 0) return t.skip('mkfifo is not available');
    const received = path.join(dir, 'received');
    const command = `cat '${fifo}' > '${received}' & '${process.execPath}' '${cli}' -f sjis -o '${fifo}'; s=$?; wait; exit $s`;
    const r = spawnSync('sh', ['-c', command], { input: hex('93 FA'), encoding: 'utf8', timeout: 60000 });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(fs.readFileSync(received, 'utf8'), '日');
    assert.ok(fs.statSync(fifo).isFIFO());
    assert.deepEqual(list(dir), ['fifo', 'received']);
  });

  it('named by a symbolic link replaces the file the link points to', { skip: posixFiles }, () => {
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
  // About 40 MiB of Shift_JIS lines: many read chunks, not a multiple of
  // one, and above the size that shows progress.
  const line = '日本語のテキスト、ｶﾀｶﾅ and ASCII ①②③\n';
  let count;
  let file;
  let bytes;
  let expected;
  before(() => {
    count = Math.ceil((40 * 1024 * 1024 + 12345) / transcode.encode(line, 'shift_jis').length);
    file = path.join(tmp, 'large.sjis');
    bytes = transcode.encode(line.repeat(count), 'shift_jis');
    fs.writeFileSync(file, bytes);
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
    const fromPipe = run(['-f', 'shift_jis'], { input: bytes });
    assert.equal(fromPipe.status, 0, fromPipe.stderr);
    assert.ok(fromPipe.stdout.equals(fromFile.stdout));
  });

  it('that fail at the end: the place, the output file untouched, standard output up to the failure', () => {
    const failing = path.join(tmp, 'failing.sjis');
    fs.writeFileSync(failing, Buffer.concat([bytes, hex('41 42 FF 43')]));
    const message = `whatwg-transcode: malformed shift_jis input at byte ${bytes.length + 2} (line ${count + 1}, column 3)\n`;
    const dir = fs.mkdtempSync(path.join(tmp, 'large-out-'));
    const out = path.join(dir, 'out.txt');
    fs.writeFileSync(out, 'previous');
    const toFile = run(['-f', 'shift_jis', failing, '-o', out]);
    assert.equal(toFile.status, 1);
    assert.equal(toFile.stderr, message);
    assert.equal(fs.readFileSync(out, 'utf8'), 'previous');
    assert.deepEqual(fs.readdirSync(dir), ['out.txt']);
    // Standard output has what was converted before the failing chunk.
    const toStdout = run(['-f', 'shift_jis'], { input: fs.readFileSync(failing) });
    assert.equal(toStdout.status, 1);
    assert.equal(toStdout.stderr, message);
    assert.ok(toStdout.stdout.length > 0 && toStdout.stdout.length <= expected.length);
    assert.ok(expected.subarray(0, toStdout.stdout.length).equals(toStdout.stdout));
  });

  it('a column far into a line longer than the lines kept in memory', () => {
    // 'aあ' is three bytes, so chunks end inside characters.
    const long = Buffer.concat([hex('0A'), transcode.encode('aあ'.repeat(1 << 20), 'shift_jis'), hex('82')]);
    const input = path.join(tmp, 'long-line.sjis');
    fs.writeFileSync(input, long);
    const message = `whatwg-transcode: malformed shift_jis input at byte ${long.length - 1} (line 2, column ${(2 << 20) + 1})\n`;
    assert.equal(run(['-f', 'shift_jis', input]).stderr, message);
    assert.equal(run(['-f', 'shift_jis'], { input: long }).stderr, message);
  });

  it('convert in bounded memory: a peak well below the input size', (t) => {
    if (process.env.LD_PRELOAD) return t.skip('a preloaded runtime (a sanitizer) changes the memory figures');
    if (process.env.WHATWG_TEST_EMULATOR) return t.skip(`under ${process.env.WHATWG_TEST_EMULATOR}, the peak includes the emulator's own memory`);
    if (!fs.existsSync('/usr/bin/time')) return t.skip('/usr/bin/time is not installed');
    // 240 MiB, converted from a file to a file and from a pipe to a pipe;
    // the peak resident memory of the process must stay below 100 MiB.
    const big = path.join(tmp, 'big.sjis');
    const fd = fs.openSync(big, 'w');
    for (let i = 0; i < 6; i++) fs.writeSync(fd, bytes);
    fs.closeSync(fd);
    const out = path.join(tmp, 'big.utf8');
    const peak = path.join(tmp, 'peak.txt');
    const quote = (a) => `'${a}'`;
    const node = [process.execPath, cli, '-f', 'shift_jis'].map(quote).join(' ');
    for (const command of [
      `/usr/bin/time -f %M -o ${quote(peak)} ${node} ${quote(big)} -o ${quote(out)}`,
      `cat ${quote(big)} | /usr/bin/time -f %M -o ${quote(peak)} ${node} | cat > ${quote(out)}`,
    ]) {
      const r = spawnSync('sh', ['-c', command], { encoding: 'utf8', timeout: 120000 });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(fs.statSync(out).size, 6 * expected.length);
      const kib = Number(fs.readFileSync(peak, 'utf8').trim().split('\n').pop());
      assert.ok(kib > 0 && kib < 100 * 1024, `peak ${kib} KiB: ${command}`);
    }
    fs.rmSync(big);
    fs.rmSync(out);
  });

  it('on a terminal, progress goes to standard error and the output stays exact', (t) => {
    const out = path.join(tmp, 'large.utf8');
    const command = [process.execPath, cli, '-f', 'shift_jis', file, '-o', out].map((a) => `'${a}'`).join(' ');
    // script(1) gives the command a terminal (its standard error here) and
    // copies what the terminal shows to its own standard output.
    const r = spawnSync('script', ['-q', '-e', '-c', command, '/dev/null'], { encoding: 'utf8', timeout: 60000 });
    if (r.error) return t.skip('script(1) is not installed');
    assert.equal(r.status, 0, r.stdout + r.stderr);
    assert.match(r.stdout, /converting .*large\.sjis: \d+ % of 40\.\d MiB/);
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
