'use strict';
// Lines and columns of byte offsets in an input, for the command line's
// messages: line 1, column 1 is the first character; a line ends at each
// line feed (so also at CR LF), and a column counts characters (code points)
// from the start of its line.
//
// The input is given in order with feed(); position(offset) then answers for
// an offset of the bytes given, or of the few bytes after them that a
// converter held back as the start of an unfinished sequence. Only the
// current line is kept, and of a long line only its last bytes: the rest is
// decoded as it goes and only its characters are counted, so memory stays
// bounded whatever the input.
const { DecoderCore } = require('../../lib/core/decoder-core.js');
const { UTF16BE, UTF16LE } = require('../../lib/encodings.js');

const LINE_FEED = 0x0a;

// A line's bytes above this size are decoded and counted, bar the last
// KEEP, which may be the start of a sequence a converter still holds.
const FOLD_FROM = 1 << 20;
const KEEP = 8;

// The number of code points in a string (a surrogate pair is one).
function codePoints(text) {
  let count = text.length;
  for (let i = 0; i + 1 < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        count--;
        i++;
      }
    }
  }
  return count;
}

class LinePositions {
  // `encoding`: the number of the encoding the text is in; `start`: the
  // length of a byte order mark before the text (not a character).
  constructor(encoding, start = 0) {
    this.encoding = encoding;
    // UTF-16: the byte of a line feed's unit that is 0x0A (0 or 1), and the
    // previous unit's first byte when a chunk ended inside a unit.
    this.utf16 = encoding === UTF16LE ? 0 : encoding === UTF16BE ? 1 : -1;
    this.half = -1;
    this.start = start;
    this.offset = 0; // bytes given so far
    this.lines = 0; // line feeds before the current line
    this.lineStart = start; // offset of the current line's first byte
    this.kept = []; // the current line's bytes after `counted`, in chunks
    this.keptLength = 0;
    this.counted = 0; // characters of the current line decoded already
    this.decoder = null; // carries a sequence split by the decoding
  }

  feed(bytes) {
    if (this.offset < this.start) {
      const skip = Math.min(this.start - this.offset, bytes.length);
      this.offset += skip;
      bytes = bytes.subarray(skip);
    }
    if (bytes.length === 0) return;
    const { count, after } = this.utf16 === -1 ? lineFeeds(bytes) : this.utf16LineFeeds(bytes);
    if (count !== 0) {
      this.lines += count;
      this.lineStart = this.offset + after;
      this.kept = [];
      this.keptLength = 0;
      this.counted = 0;
      this.decoder = null;
      if (after < bytes.length) this.keep(bytes.subarray(after));
    } else {
      this.keep(bytes);
    }
    this.offset += bytes.length;
  }

  // A copy: the caller may reuse its buffer, and the rest of it need not
  // stay in memory.
  keep(bytes) {
    this.kept.push(Buffer.from(bytes));
    this.keptLength += bytes.length;
    if (this.keptLength > FOLD_FROM) {
      const all = Buffer.concat(this.kept, this.keptLength);
      this.counted += this.decode(all.subarray(0, all.length - KEEP));
      this.kept = [Buffer.from(all.subarray(all.length - KEEP))];
      this.keptLength = KEEP;
    }
  }

  decode(bytes) {
    if (this.decoder === null) this.decoder = new DecoderCore(this.encoding, false, false);
    return codePoints(this.decoder.chunk(bytes, false));
  }

  // { line, column } of the character that starts at `offset`.
  position(offset) {
    const line = this.lines + 1;
    if (offset <= this.lineStart) return { line, column: 1 };
    const all = Buffer.concat(this.kept, this.keptLength);
    const upTo = Math.max(0, offset - (this.offset - this.keptLength));
    return { line, column: this.counted + this.decode(all.subarray(0, upTo)) + 1 };
  }

  // Line feeds in UTF-16: the units 00 0A at the unit boundaries of the
  // text, which begin `start` bytes into the input.
  utf16LineFeeds(bytes) {
    let count = 0;
    let after = 0;
    let i = (this.offset - this.start) & 1;
    if (i === 1 && this.half === LINE_FEED * (1 - this.utf16) && bytes[0] === LINE_FEED * this.utf16) {
      count++;
      after = 1;
    }
    for (; i + 1 < bytes.length; i += 2) {
      if (bytes[i + this.utf16] === LINE_FEED && bytes[i + 1 - this.utf16] === 0) {
        count++;
        after = i + 2;
      }
    }
    if (i < bytes.length) this.half = bytes[i];
    return { count, after };
  }
}

// Line feeds in an ASCII-compatible encoding: the byte 0A, which is never
// part of a longer sequence in any of them.
function lineFeeds(bytes) {
  let count = 0;
  for (let i = bytes.indexOf(LINE_FEED); i !== -1; i = bytes.indexOf(LINE_FEED, i + 1)) count++;
  return { count, after: count === 0 ? 0 : bytes.lastIndexOf(LINE_FEED) + 1 };
}

module.exports = { LinePositions, codePoints };
