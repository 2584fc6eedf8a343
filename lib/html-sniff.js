'use strict';
// Knowing the encoding of bytes that do not say it plainly:
// sniffHTMLEncoding() reads it from an HTML document the way a browser does
// before it parses the page (a byte order mark, the charset of the
// Content-Type header, a <meta> or an XML declaration in the first 1024
// bytes, else detection or a default); decodeDetected() and decodeHTML()
// decode with what they find. EncodingDecision does the same over a stream,
// holding a copy of only the bytes the decision needs.
const { getEncoding, labelArgument, lowerNames, notSupported, REPLACEMENT } = require('./encodings.js');
const { DecoderCore, sniffBom } = require('./core/decoder-core.js');
const { streamNative } = require('./core/stream-native.js');

// The detector, loaded when it is first needed (with it, the native module).
function detectEncoding(bytes, options) {
  return require('./detect.js').detectEncoding(bytes, options);
}
const { typeError, describe, dictionary, booleanMember, bytesOf, toDOMString } = require('./core/webidl.js');

// The bytes of a stream the detector is given: enough for a sure guess,
// few enough to hold.
const DETECT_PREFIX = 64 * 1024;
const WINDOWS_1252 = getEncoding('windows-1252');

// htmlPrescan's answer: its sources by number.
const PRESCAN_SOURCES = [null, 'meta', 'xml', 'xml'];

function stringMember(dict, name) {
  const value = dict === undefined ? undefined : dict[name];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'string') {
    throw typeError(`The "options.${name}" property must be of type string. Received ${describe(value)}`, 'ERR_INVALID_ARG_TYPE');
  }
  return value;
}

// The options shared by the sniffing functions and the streams, checked
// once: { html, detect, transport, fallback, detectOptions }.
function sniffSettings(dict, { html, fallbackLabel }) {
  const transportLabel = html ? stringMember(dict, 'transportLabel') : undefined;
  let fallback = WINDOWS_1252;
  if (fallbackLabel !== undefined) {
    fallback = getEncoding(fallbackLabel);
    if (fallback === -1 || fallback === REPLACEMENT) throw notSupported(fallbackLabel);
  }
  const tld = stringMember(dict, 'tld');
  const detectOptions = { tld, allowUTF8: dict === undefined || dict.allowUTF8 === undefined ? true : Boolean(dict.allowUTF8) };
  // An unknown transport label is passed over, as a browser passes over a
  // charset it does not support.
  const transport = transportLabel === undefined ? -1 : getEncoding(transportLabel);
  return { html, detect: !html || booleanMember(dict, 'detect'), transport, fallback, detectOptions };
}

// The decision over the first `length` bytes of `bytes` ({ id, source },
// and markLength for a byte order mark), or null when more bytes could
// change it (`last`: there are no more).
function decide(settings, bytes, length, last) {
  const bom = sniffBom(length === bytes.length ? bytes : bytes.subarray(0, length), last);
  if (bom === null) return null;
  if (bom.id !== -1) return { id: bom.id, source: 'bom', markLength: bom.length };
  if (settings.transport !== -1) return { id: settings.transport, source: 'transport' };
  if (settings.html) {
    const native = streamNative();
    const code = native.htmlPrescan(length === bytes.length ? bytes : bytes.subarray(0, length), last ? 1 : 0);
    const { none, sourceShift, complete } = native.protocol.htmlPrescan;
    if ((code & complete) === 0) return null;
    const id = code & ((1 << sourceShift) - 1);
    if (id !== none) return { id, source: PRESCAN_SOURCES[(code >> sourceShift) & 3] };
    if (!settings.detect) return { id: settings.fallback, source: 'default' };
  }
  if (!last && length < DETECT_PREFIX) return null;
  const view = length === bytes.length ? bytes : bytes.subarray(0, length);
  return { id: getEncoding(detectEncoding(view, settings.detectOptions)), source: 'detected' };
}

function sniffOptions(options) {
  const dict = dictionary(options, 'options');
  const fallbackLabel = dict === undefined || dict.defaultEncoding === undefined ? undefined : toDOMString(dict.defaultEncoding);
  return { dict, settings: sniffSettings(dict, { html: true, fallbackLabel }) };
}

// { encoding, source }: the encoding as TextDecoder's `encoding` attribute
// names it, and where it came from ('bom', 'transport', 'meta', 'xml',
// 'detected' or 'default').
function sniffHTMLEncoding(bytes, options = undefined) {
  const input = bytesOf(bytes, 'bytes');
  const { settings } = sniffOptions(options);
  const { id, source } = decide(settings, input, input.length, true);
  return { encoding: lowerNames[id], source };
}

// The text of the bytes in the encoding decided, without a byte order mark
// that named it.
function decodeAs({ id, source, markLength }, input, dict) {
  const fatal = booleanMember(dict, 'fatal');
  const bytes = source === 'bom' ? input.subarray(markLength) : input;
  return new DecoderCore(id, fatal, false).whole(bytes);
}

// { text, encoding }: the bytes decoded in the encoding the detector (or a
// byte order mark) names. Options: tld, allowUTF8 (as detectEncoding takes
// them) and fatal (throw on malformed input rather than write U+FFFD).
function decodeDetected(bytes, options = undefined) {
  const input = bytesOf(bytes, 'bytes');
  const dict = dictionary(options, 'options');
  const settings = sniffSettings(dict, { html: false });
  const decision = decide(settings, input, input.length, true);
  return { text: decodeAs(decision, input, dict), encoding: lowerNames[decision.id] };
}

// { text, encoding, source }: sniffHTMLEncoding(), then the bytes decoded in
// that encoding. Options: those of sniffHTMLEncoding and fatal.
function decodeHTML(bytes, options = undefined) {
  const input = bytesOf(bytes, 'bytes');
  const { dict, settings } = sniffOptions(options);
  const decision = decide(settings, input, input.length, true);
  return { text: decodeAs(decision, input, dict), encoding: lowerNames[decision.id], source: decision.source };
}

// The decision over the first chunks of a stream, for the stream factories'
// { html: true } and { detect: true }: null when neither is set. feed(bytes,
// last) returns null while it holds the bytes (a copy of them: the caller
// may reuse its chunks), then once { id, source, bytes }, bytes being
// everything from the start; after that the stream goes on without it. With
// html, `label` (when given) is the encoding used when the document names
// none; with detect alone there must be none.
class EncodingDecision {
  static of(label, dict, name) {
    const html = booleanMember(dict, 'html');
    if (!html && !booleanMember(dict, 'detect')) return null;
    if (!html && label !== undefined && label !== null) {
      throw typeError(`A label and { detect: true } exclude each other: pass null as the label. Received ${describe(label)}`, 'ERR_INVALID_ARG_VALUE');
    }
    const fallbackLabel = label === undefined || label === null ? undefined : labelArgument(label, name);
    return new EncodingDecision(sniffSettings(dict, { html, fallbackLabel }));
  }

  constructor(settings) {
    this.settings = settings;
    this.held = new Uint8Array(0);
    this.length = 0;
  }

  feed(bytes, last) {
    let all = bytes;
    let length = bytes.length;
    if (this.length !== 0) {
      this.append(bytes);
      all = this.held;
      length = this.length;
    }
    const decision = decide(this.settings, all, length, last);
    if (decision === null) {
      if (all === bytes) this.append(bytes);
      return null;
    }
    const out = all === bytes ? bytes : all.subarray(0, length);
    this.held = null;
    return { id: decision.id, source: decision.source, bytes: out };
  }

  append(bytes) {
    const need = this.length + bytes.length;
    if (need > this.held.length) {
      const grown = new Uint8Array(Math.max(need, 2 * this.held.length, 4096));
      grown.set(this.held.subarray(0, this.length));
      this.held = grown;
    }
    this.held.set(bytes, this.length);
    this.length = need;
  }
}

module.exports = { sniffHTMLEncoding, decodeDetected, decodeHTML, EncodingDecision, DETECT_PREFIX };
