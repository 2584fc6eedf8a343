#!/usr/bin/env node
// whatwg-transcode: converts a file (or standard input) from one encoding of
// the WHATWG Encoding Standard to another with this package's functions.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { constants: bufferConstants } = require('node:buffer');

const ENCODINGS = require('../lib/labels.json');
const { version } = require('../package.json');

const EXIT = { ok: 0, conversion: 1, usage: 2, io: 3, addon: 4 };

const HELP = `Usage: whatwg-transcode --from <label> [--to <label>] [--replace] [-o <file>] [<file>]
       whatwg-transcode --list | --help | --version

Converts text between the encodings of the WHATWG Encoding Standard. Reads
<file> (standard input when it is absent or "-") and writes the converted
bytes to standard output or to the file given with -o. The whole input is
read first; output is written only when the conversion succeeded, and an
output file is replaced at once, never left half-written.

  -f, --from <label>    the input's encoding (any label, e.g. shift_jis, latin1)
  -t, --to <label>      the output's encoding (default: utf-8); the labels of
                        UTF-16LE, UTF-16BE and replacement produce UTF-8
  -o, --output <file>   write to <file> instead of standard output
  -r, --replace         turn malformed input into U+FFFD instead of failing
  -l, --list            list every encoding with its labels
  -h, --help            show this help
  -v, --version         show the version

A byte order mark at the start of the input overrides --from and is removed.
An input character that the output encoding cannot represent fails the
conversion (U+FFFD, which --replace produces, included).

Exit status:
  0  converted
  1  conversion failed: malformed input, or an unmappable character
  2  usage error: an unknown option, a missing value, an unsupported label
  3  input or output error: a file that cannot be read or written
  4  the native addon cannot be loaded
`;

// An error that ends the program with this exit status and message.
class Exit extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function usageError(message) {
  return new Exit(EXIT.usage, `${message}\nTry 'whatwg-transcode --help'.`);
}

// ---------------------------------------------------------------------------
// Arguments.

function parseArguments(argv) {
  const o = { from: null, to: 'utf-8', output: null, input: null, replace: false, list: false, help: false, version: false };
  const valued = { '-f': 'from', '--from': 'from', '-t': 'to', '--to': 'to', '-o': 'output', '--output': 'output' };
  const flags = {
    '-r': 'replace', '--replace': 'replace', '-l': 'list', '--list': 'list',
    '-h': 'help', '--help': 'help', '-v': 'version', '--version': 'version',
  };
  const inputs = [];
  let options = true;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (!options || arg === '-' || !arg.startsWith('-')) {
      inputs.push(arg);
      continue;
    }
    if (arg === '--') {
      options = false;
      continue;
    }
    const eq = arg.startsWith('--') ? arg.indexOf('=') : -1;
    const name = eq > 0 ? arg.slice(0, eq) : arg;
    if (valued[name]) {
      let value;
      if (eq > 0) value = arg.slice(eq + 1);
      else if (i + 1 < argv.length) value = argv[++i];
      else throw usageError(`option ${name} needs a value`);
      o[valued[name]] = value;
    } else if (flags[name] && eq < 0) {
      o[flags[name]] = true;
    } else {
      throw usageError(`unknown option ${arg}`);
    }
  }
  if (inputs.length > 1) throw usageError(`one input file at most (got ${inputs.map((s) => JSON.stringify(s)).join(', ')})`);
  o.input = inputs.length && inputs[0] !== '-' ? inputs[0] : null;
  if (o.output === '-') o.output = null;
  return o;
}

// ---------------------------------------------------------------------------
// Encodings.

// The encoding a label names, matched as the module matches labels (ASCII
// case-insensitive, surrounding ASCII whitespace ignored); call it only with
// a label the module has accepted.
function encodingOf(label) {
  const key = label.replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, '').replace(/[A-Z]/g, (c) => c.toLowerCase());
  const found = ENCODINGS.find((e) => e.labels.includes(key));
  return found ? found.name : null;
}

// Encodings whose encoder writes UTF-8 (the Standard's output encoding).
const WRITES_UTF8 = new Set(['UTF-8', 'UTF-16LE', 'UTF-16BE', 'replacement']);
const REPLACEMENT_CHARACTER = Buffer.from([0xef, 0xbf, 0xbd]);

function listEncodings() {
  const width = Math.max(...ENCODINGS.map((e) => e.name.length)) + 2;
  return ENCODINGS.map((e) => `${e.name.padEnd(width)}${e.labels.join(' ')}\n`).join('');
}

// Converts as decode then encode would, with the module's functions and
// their messages. The text becomes a JavaScript string only where nothing
// else will do (below), so the longest string does not limit the input, and
// the usual conversion is a single encodeWithBuffer call:
// - Malformed input becomes U+FFFD in encodeWithBuffer's output. Without
//   --replace it must fail as decode fails, so decode itself judges the input
//   whenever the text could hold a U+FFFD: its UTF-8 form contains one, or a
//   conversion into a target that cannot represent U+FFFD failed (one that
//   succeeded had no U+FFFD to encode, so no malformed input).
// - encodeWithBuffer returns the bytes unchanged when both labels name the
//   same encoding; the text is decoded and encoded even then, so a byte
//   order mark is removed and malformed input is reported or replaced. For a
//   legacy encoding that takes encode on the decoded string, so that an
//   unmappable character is reported with the target label the user gave.
function convert(t, input, from, to, replace) {
  const fromName = encodingOf(from);
  const toName = encodingOf(to);
  // The input's text as UTF-8: through a label of another encoding than the
  // input's whose output is UTF-8, so that the bytes are decoded.
  const asUtf8 = () => t.encodeWithBuffer(input, from, fromName === 'UTF-8' ? 'utf-16le' : 'utf-8');
  const check = (utf8) => {
    if (!replace && utf8.includes(REPLACEMENT_CHARACTER)) t.decode(input, from);
    return utf8;
  };
  if (WRITES_UTF8.has(toName)) return check(asUtf8());
  if (fromName === toName) return t.encode(check(asUtf8()).toString('utf8'), to);
  if (replace) return t.encodeWithBuffer(input, from, to);
  if (representable(t, '\uFFFD', to)) {
    check(asUtf8());
    return t.encodeWithBuffer(input, from, to);
  }
  try {
    return t.encodeWithBuffer(input, from, to);
  } catch (err) {
    check(asUtf8());
    throw err;
  }
}

function representable(t, text, label) {
  try {
    t.encode(text, label);
    return true;
  } catch {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Progress, on a terminal only, for inputs large enough to take a moment.

const PROGRESS_FROM = 32 * 1024 * 1024;

class Progress {
  constructor(stream) {
    this.stream = stream;
    this.enabled = Boolean(stream.isTTY);
    this.shown = false;
    this.last = 0;
  }

  show(text, force = false) {
    if (!this.enabled) return;
    const now = Date.now();
    if (!force && now - this.last < 100) return;
    this.last = now;
    this.stream.write(`\r\x1b[K${text}`);
    this.shown = true;
  }

  clear() {
    if (this.shown) this.stream.write('\r\x1b[K');
    this.shown = false;
  }
}

function mib(bytes) {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

// ---------------------------------------------------------------------------
// Input and output.

function ioError(what, err) {
  return new Exit(EXIT.io, `${what}: ${err.code === 'ENOENT' ? 'no such file' : err.message}`);
}

// Reads the whole input into one Buffer: into a buffer of the file's size
// when that is known (a regular file), in chunks otherwise (a pipe).
async function readInput(file, progress) {
  const name = file === null ? 'standard input' : file;
  let handle;
  try {
    handle = file === null ? null : await fs.promises.open(file, 'r');
    const fd = handle ? handle.fd : 0;
    const stat = fs.fstatSync(fd);
    if (stat.isDirectory()) throw Object.assign(new Error('is a directory'), { code: 'EISDIR' });
    if (!stat.isFile() || stat.size === 0) return await readStream(handle, name, progress);
    if (stat.size > bufferConstants.MAX_LENGTH) throw new Error(`larger than the largest Buffer (${mib(bufferConstants.MAX_LENGTH)})`);
    const show = stat.size >= PROGRESS_FROM;
    const buffer = Buffer.allocUnsafe(stat.size);
    let filled = 0;
    while (filled < buffer.length) {
      const { bytesRead } = handle
        ? await handle.read(buffer, filled, Math.min(buffer.length - filled, 16 << 20), null)
        : { bytesRead: fs.readSync(0, buffer, filled, Math.min(buffer.length - filled, 16 << 20), null) };
      if (bytesRead === 0) break;
      filled += bytesRead;
      if (show) progress.show(`reading ${name}: ${mib(filled)} of ${mib(buffer.length)} (${Math.floor((100 * filled) / buffer.length)} %)`);
    }
    if (filled < buffer.length) return buffer.subarray(0, filled);
    // A file that grew while it was read: the rest as well.
    const rest = await readStream(handle, name, progress, filled);
    return rest.length ? Buffer.concat([buffer, rest]) : buffer;
  } catch (err) {
    if (err instanceof Exit) throw err;
    throw ioError(`cannot read ${name}`, err);
  } finally {
    if (handle) await handle.close().catch(() => {});
  }
}

// Reads to the end in chunks, from a file handle or standard input.
async function readStream(handle, name, progress, before = 0) {
  const chunks = [];
  let total = 0;
  const add = (chunk) => {
    total += chunk.length;
    if (before + total > bufferConstants.MAX_LENGTH) throw new Error(`larger than the largest Buffer (${mib(bufferConstants.MAX_LENGTH)})`);
    chunks.push(chunk);
    if (before + total >= PROGRESS_FROM) progress.show(`reading ${name}: ${mib(before + total)}`);
  };
  if (handle) {
    for (;;) {
      const chunk = Buffer.allocUnsafe(16 << 20);
      const { bytesRead } = await handle.read(chunk, 0, chunk.length, null);
      if (bytesRead === 0) break;
      add(chunk.subarray(0, bytesRead));
    }
  } else {
    for await (const chunk of process.stdin) add(chunk);
  }
  return chunks.length === 1 ? chunks[0] : Buffer.concat(chunks, total);
}

async function writeStdout(bytes) {
  if (bytes.length === 0) return;
  await new Promise((resolve, reject) => {
    process.stdout.once('error', reject);
    process.stdout.write(bytes, (err) => (err ? reject(err) : resolve()));
  });
}

// Writes a temporary file beside the target and renames it over the target,
// so that the target holds either its old content or all of the new. An
// existing target keeps its permissions; a symbolic link keeps pointing to
// the file it named, which is the one replaced.
async function writeFileAtomically(target, bytes) {
  let real = path.resolve(target);
  try {
    real = fs.realpathSync(target);
  } catch {
    // Not there yet (or a dangling link): written where it is named.
  }
  let mode = null;
  try {
    mode = fs.statSync(real).mode & 0o7777;
  } catch {
    // A new file: the default permissions.
  }
  const temp = path.join(path.dirname(real), `.${path.basename(real)}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`);
  const removeTemp = () => {
    try {
      fs.unlinkSync(temp);
    } catch {
      // Already gone.
    }
  };
  const onSignal = (signal) => {
    removeTemp();
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  };
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  let handle = null;
  try {
    handle = await fs.promises.open(temp, 'wx', 0o666);
    if (mode !== null) await handle.chmod(mode);
    for (let offset = 0; offset < bytes.length; ) {
      const { bytesWritten } = await handle.write(bytes, offset, Math.min(bytes.length - offset, 16 << 20));
      offset += bytesWritten;
    }
    await handle.sync();
    await handle.close();
    handle = null;
    fs.renameSync(temp, real);
  } catch (err) {
    if (handle) await handle.close().catch(() => {});
    removeTemp();
    throw ioError(`cannot write ${target}`, err);
  } finally {
    process.removeListener('SIGINT', onSignal);
    process.removeListener('SIGTERM', onSignal);
  }
}

// ---------------------------------------------------------------------------

function loadModule() {
  try {
    return require('..');
  } catch (err) {
    throw new Exit(EXIT.addon, err.message);
  }
}

// Checks a label with the module, so that an unsupported one fails before
// the input is read; the module's message names it.
function checkLabel(t, label) {
  try {
    t.encode('', label);
  } catch (err) {
    throw usageError(err.message);
  }
}

async function main(argv) {
  const o = parseArguments(argv);
  if (o.help) return void process.stdout.write(HELP);
  if (o.version) return void process.stdout.write(`whatwg-transcode ${version}\n`);
  if (o.list) return void process.stdout.write(listEncodings());
  if (o.from === null) throw usageError('missing --from <label>, the encoding of the input');

  const t = loadModule();
  checkLabel(t, o.from);
  checkLabel(t, o.to);
  const toName = encodingOf(o.to);
  if (toName !== 'UTF-8' && WRITES_UTF8.has(toName)) {
    process.stderr.write(`whatwg-transcode: note: ${o.to} (${toName}) is written as UTF-8, as the WHATWG Encoding Standard encodes it\n`);
  }

  const progress = new Progress(process.stderr);
  const input = await readInput(o.input, progress);
  if (input.length >= PROGRESS_FROM) progress.show(`converting ${mib(input.length)} from ${o.from} to ${o.to}`, true);
  let output;
  try {
    output = convert(t, input, o.from, o.to, o.replace);
  } catch (err) {
    throw new Exit(EXIT.conversion, err.message);
  } finally {
    progress.clear();
  }
  if (o.output === null) {
    try {
      await writeStdout(output);
    } catch (err) {
      // A reader that went away (`| head`) is no news to the user.
      throw new Exit(EXIT.io, err.code === 'EPIPE' ? '' : `cannot write standard output: ${err.message}`);
    }
  } else {
    await writeFileAtomically(o.output, output);
  }
}

main(process.argv.slice(2)).then(
  () => {
    process.exitCode = EXIT.ok;
  },
  (err) => {
    if (!(err instanceof Exit)) err = new Exit(EXIT.conversion, err && err.stack ? err.stack : String(err));
    if (err.message) process.stderr.write(`whatwg-transcode: ${err.message}\n`);
    process.exitCode = err.status;
  },
);
