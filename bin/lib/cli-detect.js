'use strict';
// The command line's sniffing: `--from auto` (detect the input's encoding)
// and `--from html` (sniff it as a browser sniffs an HTML page), and
// `--detect`, which names the encoding of each file given, one line each.
const fs = require('node:fs');
const { sniffHTMLEncoding, DETECT_PREFIX } = require('../../lib/html-sniff.js');
const { sniffBom } = require('../../lib/core/decoder-core.js');
const { detectEncoding } = require('../../lib/detect.js');
const { lowerNames } = require('../../lib/encodings.js');

// The two --from values that are not labels, as the transcoder takes them.
// A page that names no encoding is detected, as a browser with a detector
// does, rather than taken for windows-1252.
const SNIFFED = { auto: { detect: true }, html: { html: true, detect: true } };

// In any ASCII case, as labels are.
function sniffedKey(from) {
  const key = typeof from === 'string' ? from.replace(/[A-Z]/g, (c) => c.toLowerCase()) : '';
  return Object.hasOwn(SNIFFED, key) ? key : null;
}

function isSniffedSource(from) {
  return sniffedKey(from) !== null;
}

// The transcoder's source label and sniffing options for --from.
function inputSource(from) {
  const key = sniffedKey(from);
  return key !== null ? { from: null, options: SNIFFED[key] } : { from, options: {} };
}

// One line about these bytes: "name: encoding (why)".
function describeBytes(name, bytes, html) {
  if (html) {
    const { encoding, source } = sniffHTMLEncoding(bytes, { detect: true });
    if (source !== 'detected') return `${name}: ${encoding} (${source === 'bom' ? 'byte order mark' : source})`;
  }
  const { id: bom } = sniffBom(bytes, true);
  if (bom !== -1) return `${name}: ${lowerNames[bom]} (byte order mark)`;
  const [best] = detectEncoding.details(bytes);
  return `${name}: ${best.encoding} (confidence ${best.confidence.toFixed(2)})`;
}

// The first bytes of a file (standard input for "-"), as many as detection
// reads.
async function prefixOf(file) {
  if (file === '-') {
    const chunks = [];
    let length = 0;
    for await (const chunk of process.stdin) {
      chunks.push(chunk);
      length += chunk.length;
      if (length >= DETECT_PREFIX) break;
    }
    return Buffer.concat(chunks).subarray(0, DETECT_PREFIX);
  }
  const handle = await fs.promises.open(file, 'r');
  try {
    const buffer = Buffer.alloc(DETECT_PREFIX);
    let length = 0;
    for (;;) {
      const { bytesRead } = await handle.read(buffer, length, DETECT_PREFIX - length, null);
      if (bytesRead === 0 || (length += bytesRead) === DETECT_PREFIX) break;
    }
    return buffer.subarray(0, length);
  } finally {
    await handle.close();
  }
}

// --detect: a line per file on standard output, a line per file that cannot
// be read on standard error; with --from html, as a browser would read each
// page. Returns how many could not be read.
async function printDetected(files, from, out, err) {
  const html = sniffedKey(from) === 'html';
  let failed = 0;
  for (const file of files.length === 0 ? ['-'] : files) {
    const name = file === '-' ? 'standard input' : file;
    let bytes;
    try {
      bytes = await prefixOf(file);
    } catch (e) {
      failed += 1;
      err.write(`whatwg-transcode: cannot read ${name}: ${e.code === 'ENOENT' ? 'no such file' : e.code === 'EISDIR' ? 'is a directory' : e.message}\n`);
      continue;
    }
    out.write(`${describeBytes(name, bytes, html)}\n`);
  }
  return failed;
}

module.exports = { isSniffedSource, inputSource, printDetected };
