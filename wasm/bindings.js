'use strict';
// The WebAssembly build of the converter behind the same functions as the
// two native modules: `core` has encode, decode and encodeWithBuffer with
// the native module's results and failures (`code` and `message`), so that
// the package's JavaScript runs over either unchanged.
//
// Each call copies its inputs into the instance's memory, calls one export
// of wasm/exports.cc and copies the output out: a JavaScript string or
// bytes never stay in that memory past the call.

const describe = require('./describe.js');

// The calls of WASI that the C library links: the converter writes no
// files, and reads no environment (an empty one: its variables are the
// native module's way to choose among vector paths, which this build has
// not). Any other call is answered "not supported".
const ENOSYS = 52;
function wasiImports(wasmModule, memory) {
  const calls = {
    environ_sizes_get(countAt, sizeAt) {
      const view = new DataView(memory().buffer);
      view.setUint32(countAt, 0, true);
      view.setUint32(sizeAt, 0, true);
      return 0;
    },
    environ_get: () => 0,
  };
  const imports = {};
  for (const { module, name, kind } of WebAssembly.Module.imports(wasmModule)) {
    if (kind !== 'function') continue;
    imports[module] = imports[module] || {};
    imports[module][name] = calls[name] || (() => ENOSYS);
  }
  return imports;
}

// Results come back as Node.js Buffers where the host has them (as the
// native module gives them), else as Uint8Arrays; a Buffer over the whole
// memory also makes strings from it in one call.
const HostBuffer = typeof Buffer === 'function' && typeof Buffer.allocUnsafe === 'function' ? Buffer : null;

function failure(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

// The tag of a typed array's own kind ("Uint8Array", ...), undefined for
// anything else: read from the internal slot, so a subclass or a changed
// Symbol.toStringTag cannot pass for another kind.
const typedArrayTag = Object.getOwnPropertyDescriptor(
  Object.getPrototypeOf(Uint8Array.prototype),
  Symbol.toStringTag,
).get;

// The byte length of a typed array, read from its internal slot (an own
// `length` property cannot change it).
const typedArrayLength = Object.getOwnPropertyDescriptor(
  Object.getPrototypeOf(Uint8Array.prototype),
  'length',
).get;

const { TextEncoder: HostTextEncoder, TextDecoder: HostTextDecoder } = globalThis;
const utf8Encoder = new HostTextEncoder();

function createBindings(wasmModule) {
  let instance = null;
  let exports = null;
  let memoryBuffer = null;
  let u8 = null;
  let u32 = null;
  let f64 = null;
  let hostView = null;
  let outcomeAddress = 0;
  // A block of the instance's memory kept from call to call for inputs.
  let scratch = 0;
  let scratchSize = 0;

  function start() {
    instance = new WebAssembly.Instance(wasmModule, wasiImports(wasmModule, () => instance.exports.memory));
    exports = instance.exports;
    exports._initialize();
    outcomeAddress = exports.wt_outcome();
    exports.wt_latin1_host(HostBuffer ? 1 : 0);
    scratch = 0;
    scratchSize = 0;
    memoryBuffer = null;
    views();
  }

  // The memory's views, made again after it grew (which detaches them).
  function views() {
    const buffer = exports.memory.buffer;
    if (buffer !== memoryBuffer) {
      memoryBuffer = buffer;
      u8 = new Uint8Array(buffer);
      u32 = new Uint32Array(buffer);
      f64 = new Float64Array(buffer);
      hostView = HostBuffer ? HostBuffer.from(buffer) : null;
    }
  }

  start();

  const outOfMemory = () => failure('GenericFailure', 'Out of memory');

  // Runs `body` against the instance. A trap (memory ran out inside the
  // converter) leaves the instance's stack and heap as the trap found them,
  // so the instance is dropped and a fresh one made for the next call.
  function guarded(body) {
    try {
      return body();
    } catch (error) {
      if (error instanceof WebAssembly.RuntimeError || error instanceof RangeError) {
        start();
        throw outOfMemory();
      }
      throw error;
    }
  }

  // The scratch block, grown to hold at least `size` bytes of input.
  function scratchFor(size) {
    if (size > scratchSize) {
      if (scratch) exports.wt_free(scratch);
      scratch = 0;
      scratchSize = 0;
      const wanted = Math.max(size, 64 * 1024);
      if (wanted > 0xffffffff) throw outOfMemory();
      const p = exports.wt_alloc(wanted);
      if (p === 0) throw outOfMemory();
      scratch = p;
      scratchSize = wanted;
    }
    views();
    return scratch;
  }

  // The outcome block: status, data, size, form, then two numbers.
  function outcome() {
    views();
    const at = outcomeAddress >>> 2;
    return { status: u32[at], data: u32[at + 1], size: u32[at + 2], form: u32[at + 3] };
  }
  function outcomeNumbers() {
    return [f64[(outcomeAddress + 16) >>> 3], f64[(outcomeAddress + 24) >>> 3]];
  }

  function copyBytes(data, size) {
    if (HostBuffer) {
      // Never from the shared pool: a result shares no memory with anything.
      const out = HostBuffer.allocUnsafeSlow(size);
      out.set(u8.subarray(data, data + size));
      return out;
    }
    return u8.slice(data, data + size);
  }

  const utf8Decoder = new HostTextDecoder('utf-8', { ignoreBOM: true });
  const utf16Decoder = new HostTextDecoder('utf-16le', { ignoreBOM: true });
  function copyText(data, size, form) {
    if (size === 0) return '';
    try {
      if (hostView) return form === 1 ? hostSlices(hostView.ucs2Slice, data, size) : hostSlices(hostView.latin1Slice, data, size);
      // Latin-1 text is ASCII where the host is no Node.js (wt_latin1_host),
      // which UTF-8 reads the same.
      return (form === 1 ? utf16Decoder : utf8Decoder).decode(u8.subarray(data, data + size));
    } catch {
      // Longer than the host's longest string.
      throw failure('GenericFailure', 'Failed to convert native string into JavaScript string');
    }
  }

  // Node.js copies a string of about a million characters or more out of
  // the V8 heap, into memory of its own that it takes and faults in anew
  // for each string (about 0.7 ms for 2 MiB), and shorter ones into the
  // heap at the speed of a copy. Long text is therefore made from slices of
  // SLICE_BYTES, joined and flattened (a read of one character flattens the
  // joined string, a copy within the heap), so the caller gets one flat
  // string as from a single slice.
  const SLICE_BYTES = 1 << 20;
  function hostSlices(slice, data, size) {
    if (size <= SLICE_BYTES) return slice.call(hostView, data, data + size);
    let text = '';
    for (let at = data, end = data + size; at < end; at += SLICE_BYTES) {
      text += slice.call(hostView, at, Math.min(end, at + SLICE_BYTES));
    }
    text.charCodeAt(0);
    return text;
  }

  // A Uint8Array's bytes into memory at `at`; its length (0 for one whose
  // buffer is detached or out of bounds).
  function putBytes(bytes, at) {
    const length = typedArrayLength.call(bytes);
    if (length !== 0) u8.set(bytes, at);
    return length;
  }

  function reasonOf(o) {
    return utf8Decoder.decode(u8.subarray(o.data, o.data + o.size));
  }

  // Inputs are laid out in the scratch block one after another: each
  // label as UTF-8 (at most three bytes a unit), then the call's bytes.
  function putLabel(label, at) {
    const { written } = utf8Encoder.encodeInto(label, u8.subarray(at, at + label.length * 3));
    return written;
  }

  function checkLabel(label) {
    if (typeof label !== 'string') throw describe.conversionFailure(label);
  }

  function checkBytes(bytes) {
    const tag = bytes !== null && typeof bytes === 'object' ? typedArrayTag.call(bytes) : undefined;
    if (tag === 'Uint8Array') return;
    throw describe.byteFailure(bytes, tag);
  }

  function finishBytes() {
    const o = outcome();
    try {
      if (o.status !== 0) throw failure('InvalidArg', reasonOf(o));
      return copyBytes(o.data, o.size);
    } finally {
      exports.wt_release();
    }
  }

  // By label: whether the output is UTF-8, and from how many units on the
  // module encodes UTF-16 text with vector loops of its own (more than any
  // text where it has none).
  const encodeForms = new Map();
  function encodeForm(label, at, length) {
    let form = encodeForms.get(label);
    if (form === undefined) {
      form = { utf8: exports.wt_encodes_utf8(at, length) !== 0, vectorUnits: exports.wt_vector_units(at, length) >>> 0 };
      if (encodeForms.size < 256) encodeForms.set(label, form);
    }
    return form;
  }

  // The text goes in as UTF-8 where the output is UTF-8, else as UTF-16,
  // which the legacy encoders take fastest. A host with no fast way to
  // write UTF-16 (no Node.js Buffer) writes it unit by unit, which pays
  // only where the module's vector loops take it; elsewhere the host's own
  // encoder writes UTF-8 in one call.
  function encode(text, label) {
    if (typeof text !== 'string') throw describe.conversionFailure(text);
    checkLabel(label);
    return guarded(() => {
      const labelSize = label.length * 3;
      const base = scratchFor(labelSize + 8 + text.length * 3);
      const labelLength = putLabel(label, base);
      const textAt = (base + labelSize + 7) & ~7;
      const form = encodeForm(label, base, labelLength);
      if (form.utf8 || (!hostView && text.length < form.vectorUnits)) {
        const { written } = utf8Encoder.encodeInto(text, u8.subarray(textAt, textAt + text.length * 3));
        exports.wt_encode(textAt, written, base, labelLength);
      } else {
        putUnits(text, textAt);
        exports.wt_encode_utf16(textAt, text.length, base, labelLength);
      }
      return finishBytes();
    });
  }

  function decode(bytes, label) {
    checkBytes(bytes);
    checkLabel(label);
    return guarded(() => {
      const labelSize = label.length * 3;
      const base = scratchFor(labelSize + typedArrayLength.call(bytes));
      const labelLength = putLabel(label, base);
      const at = base + labelSize;
      const length = putBytes(bytes, at);
      exports.wt_decode(at, length, base, labelLength);
      const o = outcome();
      try {
        if (o.status !== 0) throw failure('InvalidArg', reasonOf(o));
        return copyText(o.data, o.size, o.form);
      } finally {
        exports.wt_release();
      }
    });
  }

  function encodeWithBuffer(bytes, fromLabel, toLabel) {
    checkBytes(bytes);
    checkLabel(fromLabel);
    checkLabel(toLabel);
    return guarded(() => {
      const fromSize = fromLabel.length * 3;
      const toSize = toLabel.length * 3;
      const base = scratchFor(fromSize + toSize + typedArrayLength.call(bytes));
      const fromLength = putLabel(fromLabel, base);
      const toLength = putLabel(toLabel, base + fromSize);
      const at = base + fromSize + toSize;
      const length = putBytes(bytes, at);
      exports.wt_encode_with_buffer(at, length, base, fromLength, base + fromSize, toLength);
      return finishBytes();
    });
  }

  function encodingNames() {
    const names = [];
    const count = exports.wt_encoding_count();
    for (let id = 0; id < count; id++) {
      exports.wt_encoding_name(id);
      const o = outcome();
      names.push(utf8Decoder.decode(u8.subarray(o.data, o.data + o.size)));
    }
    return names;
  }

  // The stateful module: the same functions, numbers and flags as the
  // native one (see stream_addon/exports.h); lib/ is their only caller and
  // passes what they expect.
  exports.wt_protocol();
  const protocolText = outcome();
  const protocol = JSON.parse(utf8Decoder.decode(u8.subarray(protocolText.data, protocolText.data + protocolText.size)));
  const STATE_SIZE = protocol.stateSize.transcoder;
  const DECODER_STATE_SIZE = protocol.stateSize.decoder;

  // Text as UTF-16 at an even address.
  function putUnits(text, at) {
    if (hostView) {
      hostView.write(text, at, text.length * 2, 'utf16le');
    } else {
      const units = new Uint16Array(memoryBuffer, at, text.length);
      for (let i = 0; i < text.length; i++) units[i] = text.charCodeAt(i);
    }
  }

  // Bytes into the caller's scratch block when they fit there (their
  // number), else bytes of their own.
  function bytesResult(o, block) {
    if (o.size <= block.length) {
      block.set(u8.subarray(o.data, o.data + o.size));
      return o.size;
    }
    return copyBytes(o.data, o.size);
  }

  function decodeWhole(code, bytes) {
    return guarded(() => {
      const at = scratchFor(typedArrayLength.call(bytes));
      const length = putBytes(bytes, at);
      exports.wt_decode_whole(code & 0xff, code >>> 8, at, length);
      const o = outcome();
      try {
        return o.status === 2 ? null : copyText(o.data, o.size, o.form);
      } finally {
        exports.wt_release();
      }
    });
  }

  function decodeChunk(state, code, bytes) {
    return guarded(() => {
      const base = scratchFor(STATE_SIZE + typedArrayLength.call(bytes));
      u8.set(state.subarray(0, DECODER_STATE_SIZE), base);
      const length = putBytes(bytes, base + STATE_SIZE);
      exports.wt_decode_chunk(base, code & 0xff, code >>> 8, base + STATE_SIZE, length);
      views();
      state.set(u8.subarray(base, base + DECODER_STATE_SIZE));
      const o = outcome();
      try {
        return o.status === 3 ? outcomeNumbers()[0] : copyText(o.data, o.size, o.form);
      } finally {
        exports.wt_release();
      }
    });
  }

  function encodeChunk(state, code, text, block) {
    return guarded(() => {
      const base = scratchFor(STATE_SIZE + text.length * 2);
      if (state) u8.set(state.subarray(0, DECODER_STATE_SIZE), base);
      putUnits(text, base + STATE_SIZE);
      exports.wt_encode_chunk(state ? base : 0, code & 0xff, code >>> 8, base + STATE_SIZE, text.length);
      views();
      if (state) state.set(u8.subarray(base, base + DECODER_STATE_SIZE));
      const o = outcome();
      try {
        return o.status === 3 ? outcomeNumbers() : bytesResult(o, block);
      } finally {
        exports.wt_release();
      }
    });
  }

  function encodeInto(code, text, destination, result) {
    guarded(() => {
      const textAt = scratchFor(text.length * 2 + destination.length);
      const out = textAt + text.length * 2;
      putUnits(text, textAt);
      exports.wt_encode_into(code & 0xff, code >>> 8, textAt, text.length, out, destination.length);
      const o = outcome();
      const [number, extra] = outcomeNumbers();
      if (o.status === 3) {
        result[0] = number;
        result[1] = 0;
        result[2] = extra;
      } else {
        destination.set(u8.subarray(out, out + extra));
        result[0] = number;
        result[1] = extra;
        result[2] = -1;
      }
    });
  }

  function transcodeChunk(state, from, to, bytes, flags, block) {
    return guarded(() => {
      const base = scratchFor(STATE_SIZE + typedArrayLength.call(bytes));
      u8.set(state.subarray(0, STATE_SIZE), base);
      const length = putBytes(bytes, base + STATE_SIZE);
      exports.wt_transcode_chunk(base, from, to, base + STATE_SIZE, length, flags);
      views();
      state.set(u8.subarray(base, base + STATE_SIZE));
      const o = outcome();
      try {
        if (o.status === 3) {
          const [offset, codePoint] = outcomeNumbers();
          return codePoint === -1 ? [0, offset] : [1, offset, codePoint];
        }
        return bytesResult(o, block);
      } finally {
        exports.wt_release();
      }
    });
  }

  // detectEncoding(bytes, flags, tld): the best candidate's number, or with
  // flags bit 1 (details) [encoding, confidence, ...] best first. The hint
  // is read as Latin-1, and one of 32 characters or more is none.
  const MAX_HINT = 32;
  function detectEncoding(bytes, flags, tld) {
    return guarded(() => {
      const hint = typeof tld === 'string' && tld.length < MAX_HINT ? tld : '';
      const at = scratchFor(MAX_HINT + typedArrayLength.call(bytes));
      for (let i = 0; i < hint.length; i++) u8[at + i] = hint.charCodeAt(i) & 0xff;
      const length = putBytes(bytes, at + MAX_HINT);
      exports.wt_detect_encoding(at + MAX_HINT, length, flags, at, hint.length);
      const o = outcome();
      const pairs = Array.from(new Float64Array(memoryBuffer, o.data, o.size / 8));
      return flags & 2 ? pairs : pairs[0];
    });
  }

  // htmlPrescan(bytes, atEnd): the encoding an HTML document's first bytes
  // name, with its source and whether it is final, in one number.
  function htmlPrescan(bytes, atEnd) {
    return guarded(() => {
      const at = scratchFor(typedArrayLength.call(bytes));
      const length = putBytes(bytes, at);
      exports.wt_html_prescan(at, length, atEnd ? 1 : 0);
      return outcomeNumbers()[0];
    });
  }

  // sniffBom(bytes, last): only the first bytes of a stream can hold a
  // mark, so only they are copied.
  const BOM_HEAD = 8;
  function sniffBom(bytes, last) {
    return guarded(() => {
      const head = typedArrayLength.call(bytes) > BOM_HEAD ? bytes.subarray(0, BOM_HEAD) : bytes;
      const at = scratchFor(BOM_HEAD);
      const length = putBytes(head, at);
      exports.wt_sniff_bom(at, length, last ? 1 : 0);
      return outcomeNumbers()[0];
    });
  }

  const core = { encode, encodeWithBuffer, decode };
  // A function the native stream module gains comes here too: an export of
  // wasm/stream.cc over the same converter code, and a function here with
  // the native one's arguments and result.
  const stream = {
    decodeWhole,
    decodeChunk,
    encodeChunk,
    encodeInto,
    transcodeChunk,
    detectEncoding,
    htmlPrescan,
    sniffBom,
    encodingNames: encodingNames(),
    protocol,
  };
  return { core, stream };
}

module.exports = { createBindings };
