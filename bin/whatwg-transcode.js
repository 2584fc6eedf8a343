#!/usr/bin/env node
// whatwg-transcode: converts a file (or standard input) from one encoding of
// the WHATWG Encoding Standard to another, chunk by chunk, in constant
// memory, with the package's bytes-to-bytes transcoder.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ENCODINGS = require('../lib/labels.json');
const { version } = require('../package.json');

const EXIT = { ok: 0, conversion: 1, usage: 2, io: 3, addon: 4 };

const HELP = `Usage: whatwg-transcode --from <label> [--to <label>] [options] [-o <file>] [<file>]
       whatwg-transcode --list | --help | --version

Converts text between the encodings of the WHATWG Encoding Standard. Reads
<file> (standard input when it is absent or "-") and writes the converted
bytes to standard output or to the file given with -o. The input is
converted as it is read, in constant memory, whatever its size. Standard
output gets the bytes as they come, so a failure leaves there what was
converted before it; an output file is replaced only when the whole
conversion succeeded, and never left half-written.

  -f, --from <label>    the input's encoding (any label, e.g. shift_jis, latin1);
                        auto detects it, html reads it from the page as a
                        browser does (a <meta charset> in the first 1024
                        bytes, else detection)
  -t, --to <label>      the output's encoding (default: utf-8); utf-16le and
                        utf-16be write UTF-16; replacement cannot be written
  -o, --output <file>   write to <file> instead of standard output
  -r, --replace         turn malformed input into U+FFFD instead of failing
      --html            write a character the output encoding cannot
                        represent as a numeric character reference (&#10003;)
                        instead of failing
      --bom             start the output with a byte order mark (a UTF-8,
                        UTF-16LE or UTF-16BE output only)
      --detect          print the encoding of each <file> (one line each, with
                        the detector's confidence); with -f html, as a browser
                        would read the page
  -l, --list            list every encoding with its labels
  -h, --help            show this help
  -v, --version         show the version

A byte order mark at the start of the input overrides --from and is removed.
Malformed input fails the conversion unless --replace is given; a character
the output encoding cannot represent (U+FFFD, which --replace produces,
included) fails it unless --html is given. The message says where, e.g.
  malformed shift_jis input at byte 1234 (line 12, column 5)
  U+2713 at line 3, column 9 cannot be encoded in windows-1252
with bytes counted from 0, lines and columns from 1, a line ending at each
line feed and a column counting characters.

Exit status:
  0  converted (or standard output was closed by its reader, as by head)
  1  conversion failed: malformed input, or an unmappable character
  2  usage error: an unknown option, a missing value, an unsupported label
  3  input or output error: a file that cannot be read or written
  4  the native addon cannot be loaded
  128 + n  ended by signal n (SIGHUP, SIGINT, SIGQUIT, SIGTERM); an output
           file is left as it was
`;

// Bytes read at a time from a file.
const CHUNK = 1 << 20;
const OUTPUT_BLOCK = 3 * CHUNK + 64;
const EMPTY = new Uint8Array(0);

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
  const o = {
    from: null, to: 'utf-8', output: null, input: null,
    replace: false, html: false, bom: false, list: false, help: false, version: false, detect: false,
  };
  const valued = { '-f': 'from', '--from': 'from', '-t': 'to', '--to': 'to', '-o': 'output', '--output': 'output' };
  const flags = {
    '-r': 'replace', '--replace': 'replace', '--html': 'html', '--bom': 'bom', '-l': 'list', '--list': 'list',
    '-h': 'help', '--help': 'help', '-v': 'version', '--version': 'version', '--detect': 'detect',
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
  o.inputs = inputs;
  if (inputs.length > 1 && !o.detect) throw usageError(`one input file at most (got ${inputs.map((s) => JSON.stringify(s)).join(', ')})`);
  o.input = inputs.length && inputs[0] !== '-' ? inputs[0] : null;
  if (o.output === '-') o.output = null;
  return o;
}

function listEncodings() {
  const width = Math.max(...ENCODINGS.map((e) => e.name.length)) + 2;
  return ENCODINGS.map((e) => `${e.name.padEnd(width)}${e.labels.join(' ')}\n`).join('');
}

// ---------------------------------------------------------------------------
// The package's parts, loaded only when there is something to convert.

function loadModules() {
  try {
    // The native module first, so that a missing one is reported here.
    require('../lib/core/stream-native.js').streamNative();
    return {
      ...require('../lib/encodings.js'),
      ...require('../lib/node-streams.js'),
      ...require('./lib/cli-position.js'),
      ...require('./lib/cli-progress.js'),
      ...require('./lib/cli-detect.js'),
    };
  } catch (err) {
    // The loader's message starts with the program's name already.
    throw new Exit(EXIT.addon, String(err.message).replace(/^whatwg-transcode: /, '').replace(/\nRequire stack:[^]*$/, ''));
  }
}

function checkLabel(m, label) {
  if (m.getEncoding(label) === -1) throw usageError(`Unsupported encoding label: ${label}${m.suggestionText(label)}`);
  return label;
}

// The label the input is decoded from (a byte order mark at its start still
// overrides it), as the transcoder takes it: { from, options }. This is the
// one place that decides it, before any input is read.
function resolveInputEncoding(m, o) {
  if (o.from === null) throw usageError('missing --from <label>, the encoding of the input');
  // auto and html: the transcoder detects or sniffs it from the input.
  if (m.isSniffedSource(o.from)) return m.inputSource(o.from);
  return { from: checkLabel(m, o.from), options: {} };
}

// The labels and options, checked before any input is read.
function checkOptions(m, o) {
  o.source = resolveInputEncoding(m, o);
  checkLabel(m, o.to);
  const target = m.getEncoding(o.to);
  if (target === m.REPLACEMENT) {
    throw usageError(`--to ${o.to} names the replacement encoding, which only decodes: it cannot be written`);
  }
  if (o.bom && target !== m.UTF8 && target !== m.UTF16LE && target !== m.UTF16BE) {
    throw usageError(`--bom needs a UTF-8, UTF-16LE or UTF-16BE output, not ${m.nameOf(target)}`);
  }
  return target;
}

// ---------------------------------------------------------------------------
// Input.

// What a system error says, without its code, system call and path (the
// caller names the file): "permission denied", "no space left on device".
const SYSTEM_ERRORS = {
  ENOENT: 'no such file or directory',
  EACCES: 'permission denied',
  EPERM: 'operation not permitted',
  EISDIR: 'is a directory',
  ENOTDIR: 'a component of the path is not a directory',
  ENOSPC: 'no space left on device',
  EDQUOT: 'disk quota exceeded',
  EROFS: 'read-only file system',
  EEXIST: 'already exists',
  EMFILE: 'too many open files',
  ENFILE: 'too many open files in the system',
  ELOOP: 'too many levels of symbolic links',
  ENAMETOOLONG: 'file name too long',
  EIO: 'input/output error',
  EFBIG: 'file too large',
  ETXTBSY: 'text file busy',
  EBUSY: 'resource busy',
  EXDEV: 'not on the same file system',
};

function systemMessage(err) {
  if (err && SYSTEM_ERRORS[err.code]) return SYSTEM_ERRORS[err.code];
  const text = String(err && err.message !== undefined ? err.message : err);
  // Node's form: "ECODE: description, syscall 'path'".
  const m = /^[A-Z0-9_]+: ([^,]+)/.exec(text);
  return m ? m[1] : text;
}

function ioError(what, err) {
  if (err instanceof Exit) return err;
  return new Exit(EXIT.io, `${what}: ${systemMessage(err)}`);
}

// The input: its chunks in order, its size when known, and whether it can
// be read again from the start (a regular file named on the command line).
async function openInput(file) {
  const name = file === null ? 'standard input' : file;
  try {
    const handle = file === null ? null : await fs.promises.open(file, 'r');
    const stat = handle ? await handle.stat() : fs.fstatSync(0);
    if (stat.isDirectory()) {
      if (handle) await handle.close();
      throw Object.assign(new Error('is a directory'), { code: 'EISDIR' });
    }
    return {
      name,
      size: stat.isFile() ? stat.size : null,
      rereadable: handle !== null && stat.isFile(),
      chunks: handle ? fileChunks(handle, name) : stdinChunks(),
    };
  } catch (err) {
    throw ioError(`cannot read ${name}`, err);
  }
}

// A file's chunks, the next one read while the caller works on the last:
// three buffers in turn, so that a chunk stays as it was while the caller
// works on the one after it too (the start of a byte order mark may be
// held over a chunk).
async function* fileChunks(handle, name) {
  const buffers = [0, 1, 2].map(() => Buffer.allocUnsafe(CHUNK));
  const read = (buffer) => handle.read(buffer, 0, CHUNK, null).then(
    ({ bytesRead }) => buffer.subarray(0, bytesRead),
    (err) => Promise.reject(ioError(`cannot read ${name}`, err)),
  );
  let next = read(buffers[0]);
  // A rejection waits for its turn.
  next.catch(() => {});
  try {
    for (let turn = 1; ; turn = (turn + 1) % 3) {
      const chunk = await next;
      if (chunk.length === 0) return;
      next = read(buffers[turn]);
      next.catch(() => {});
      yield chunk;
    }
  } finally {
    await next.catch(() => {});
    await handle.close().catch(() => {});
  }
}

async function* stdinChunks() {
  try {
    for await (const chunk of process.stdin) yield chunk;
  } catch (err) {
    throw ioError('cannot read standard input', err);
  }
}

// ---------------------------------------------------------------------------
// Output.

// Writes chunk by chunk, one write in flight while the next chunk is
// converted: write(bytes) waits for the write before it to end, starts this
// one and returns, so the bytes of one call are not read any more once the
// next call has returned. `fail` turns an error into the one to report.
function pipelined(writeAll, fail) {
  let writing = Promise.resolve();
  const settle = async () => {
    try {
      await writing;
    } catch (err) {
      throw fail(err);
    }
  };
  return {
    async write(bytes) {
      await settle();
      writing = writeAll(bytes);
      writing.catch(() => {});
    },
    settle,
    async drop() {
      await writing.catch(() => {});
    },
  };
}

// Standard output, written as the bytes come.
function stdoutSink() {
  // An error is also given to the write's callback; this listener only
  // keeps it from being thrown.
  process.stdout.on('error', () => {});
  const writes = pipelined(
    (bytes) => new Promise((resolve, reject) => process.stdout.write(bytes, (err) => (err ? reject(err) : resolve()))),
    // A reader that went away (`| head`) is a normal end, as for cat.
    (err) => (err.code === 'EPIPE' ? new Exit(EXIT.ok, '') : ioError('cannot write standard output', err)),
  );
  return { write: writes.write, commit: writes.settle, abort: writes.drop };
}

// The signals that end the program with its clean-up: a closed terminal or
// ssh session, ^C, ^\ and kill.
const SIGNALS = ['SIGHUP', 'SIGINT', 'SIGQUIT', 'SIGTERM'];

// A temporary file beside the target, renamed over the target once the
// whole output is in it, so that the target holds either its old content
// or all of the new. An existing target keeps its permissions; a symbolic
// link keeps pointing to the file it named, which is the one replaced. On
// failure, on any of SIGNALS and on any other way out of the process, the
// temporary file is removed. The target is checked before any input is
// read: a directory, or a file or directory that cannot be written, fails
// at once.
async function fileSink(target) {
  const fail = (err) => ioError(`cannot write ${target}`, err);
  let real = path.resolve(target);
  try {
    real = fs.realpathSync(target);
  } catch {
    // Not there yet (or a dangling link): written where it is named.
  }
  let stat = null;
  try {
    stat = fs.statSync(real);
  } catch (err) {
    // A new file: the default permissions.
    if (err.code !== 'ENOENT') throw fail(err);
  }
  if (stat !== null && stat.isDirectory()) throw fail({ code: 'EISDIR' });
  // A device or a named pipe (-o /dev/null, a FIFO) is written to as it is,
  // never replaced by a file.
  if (stat !== null && !stat.isFile()) return deviceSink(target);
  if (stat !== null && process.platform !== 'win32') {
    try {
      fs.accessSync(real, fs.constants.W_OK);
    } catch (err) {
      throw fail(err);
    }
  }
  const mode = stat === null ? null : stat.mode & 0o7777;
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
    process.exit(128 + os.constants.signals[signal]);
  };
  const release = () => {
    for (const signal of SIGNALS) process.removeListener(signal, onSignal);
    process.removeListener('exit', removeTemp);
  };
  for (const signal of SIGNALS) process.once(signal, onSignal);
  process.once('exit', removeTemp);
  let handle = null;
  try {
    handle = await fs.promises.open(temp, 'wx', 0o666);
    if (mode !== null) await handle.chmod(mode);
  } catch (err) {
    if (handle) await handle.close().catch(() => {});
    removeTemp();
    release();
    throw fail(err);
  }
  const close = async () => {
    const h = handle;
    handle = null;
    if (h) await h.close();
  };
  const writes = pipelined((bytes) => writeAll(handle, bytes), fail);
  return {
    write: writes.write,
    // On failure the caller aborts.
    async commit() {
      await writes.settle();
      try {
        await handle.sync();
        await close();
        fs.renameSync(temp, real);
      } catch (err) {
        throw fail(err);
      }
      release();
    },
    async abort() {
      await writes.drop();
      await close().catch(() => {});
      removeTemp();
      release();
    },
  };
}

// A file that is not a regular one, written as the bytes come.
async function deviceSink(target) {
  const fail = (err) => (err.code === 'EPIPE' ? new Exit(EXIT.ok, '') : ioError(`cannot write ${target}`, err));
  let handle;
  try {
    handle = await fs.promises.open(target, 'w');
  } catch (err) {
    throw fail(err);
  }
  const writes = pipelined((bytes) => writeAll(handle, bytes), fail);
  const close = async () => {
    const h = handle;
    handle = null;
    if (h) await h.close();
  };
  return {
    write: writes.write,
    async commit() {
      await writes.settle();
      await close().catch((err) => {
        throw fail(err);
      });
    },
    async abort() {
      await writes.drop();
      await close().catch(() => {});
    },
  };
}

async function writeAll(handle, bytes) {
  for (let offset = 0; offset < bytes.length;) {
    const { bytesWritten } = await handle.write(bytes, offset, bytes.length - offset);
    offset += bytesWritten;
  }
}

// ---------------------------------------------------------------------------
// Conversion.

function hex(codePoint) {
  return `U+${codePoint.toString(16).toUpperCase().padStart(4, '0')}`;
}

// The message of a conversion error, with the line and column of its byte.
function conversionError(err, where) {
  if (err.code === 'ERR_ENCODING_UNMAPPABLE') {
    return new Exit(EXIT.conversion, `${hex(err.codePoint)} at line ${where.line}, column ${where.column} cannot be encoded in ${err.encoding}`);
  }
  return new Exit(EXIT.conversion, `malformed ${err.encoding} input at byte ${err.byteOffset} (line ${where.line}, column ${where.column})`);
}

// Line and column of `offset` in a file, read again from its start.
async function positionInFile(m, file, transcoder, offset) {
  const lines = new m.LinePositions(transcoder.source, transcoder.markLength);
  const handle = await fs.promises.open(file, 'r');
  try {
    const buffer = Buffer.allocUnsafe(CHUNK);
    for (let done = 0; done < offset;) {
      const { bytesRead } = await handle.read(buffer, 0, Math.min(CHUNK, offset - done), done);
      if (bytesRead === 0) break;
      lines.feed(buffer.subarray(0, bytesRead));
      done += bytesRead;
    }
  } finally {
    await handle.close();
  }
  return lines.position(offset);
}

// Reads, converts and writes the input chunk by chunk. Where a conversion
// error is, in lines and columns, is found by reading a file again from its
// start (which costs nothing until then); other inputs are counted as they
// go.
async function convert(m, o, input, sink) {
  const transcoder = m.createTranscoder(o.source.from, o.to, {
    ...o.source.options,
    decodeErrorMode: o.replace ? 'replacement' : 'fatal',
    encodeErrorMode: o.html ? 'html' : 'fatal',
    bom: o.bom,
  });
  const live = input.rereadable ? null : { lines: null, waiting: [] };
  const follow = (bytes) => {
    live.waiting.push(bytes);
    if (!transcoder.started) return;
    if (live.lines === null) live.lines = new m.LinePositions(transcoder.source, transcoder.markLength);
    for (const waiting of live.waiting) live.lines.feed(waiting);
    live.waiting = [];
  };
  const progress = new m.Progress(process.stderr, input.size, `converting ${input.name}`);
  // The output of a chunk goes into one of two blocks in turn (the other may
  // still be being written), or into a buffer of its own when it does not
  // fit (a chunk of the input can grow up to threefold into UTF-8, and more
  // with --html).
  const blocks = [new Uint8Array(OUTPUT_BLOCK), new Uint8Array(OUTPUT_BLOCK)];
  let turn = 0;
  let offset = 0;
  const step = async (bytes, last) => {
    let out;
    try {
      out = transcoder.transcode(bytes, last, blocks[(turn ^= 1)]);
    } catch (err) {
      if (err.byteOffset === undefined) throw err;
      progress.clear();
      let where;
      if (live) {
        follow(bytes.subarray(0, Math.max(0, err.byteOffset - offset)));
        where = live.lines.position(err.byteOffset);
      } else {
        where = await positionInFile(m, o.input, transcoder, err.byteOffset);
      }
      throw conversionError(err, where);
    }
    if (live) follow(bytes);
    offset += bytes.length;
    if (out.length !== 0) await sink.write(out);
    progress.update(offset);
  };
  try {
    for await (const chunk of input.chunks) await step(chunk, false);
    await step(EMPTY, true);
  } finally {
    progress.clear();
  }
}

async function main(argv) {
  const o = parseArguments(argv);
  if (o.help) return void process.stdout.write(HELP);
  if (o.version) return void process.stdout.write(`whatwg-transcode ${version}\n`);
  if (o.list) return void process.stdout.write(listEncodings());
  if (o.detect) {
    const m = loadModules();
    if (await m.printDetected(o.inputs, o.from, process.stdout, process.stderr)) throw new Exit(EXIT.io, '');
    return;
  }
  if (o.from === null) throw usageError('missing --from <label>, the encoding of the input');

  const m = loadModules();
  checkOptions(m, o);
  // The output first: a target that cannot be written fails before any
  // input is read.
  const sink = o.output === null ? stdoutSink() : await fileSink(o.output);
  let input;
  try {
    input = await openInput(o.input);
  } catch (err) {
    await sink.abort();
    throw err;
  }
  try {
    await convert(m, o, input, sink);
    await sink.commit();
  } catch (err) {
    await sink.abort();
    throw err;
  }
}

main(process.argv.slice(2)).then(
  () => {
    process.exitCode = EXIT.ok;
  },
  (err) => {
    // A system error that no step named (it has a system call) is reported
    // by its path; anything else unforeseen with its stack.
    if (!(err instanceof Exit) && err && err.syscall) {
      err = new Exit(EXIT.io, `${err.path ? `${err.path}: ` : ''}${systemMessage(err)}`);
    }
    if (!(err instanceof Exit)) err = new Exit(EXIT.conversion, err && err.stack ? err.stack : String(err));
    if (err.message) process.stderr.write(`whatwg-transcode: ${err.message}\n`);
    process.exitCode = err.status;
  },
);
