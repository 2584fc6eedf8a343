/// <reference types="node" />

/**
 * The `code` of an error thrown by this module: the name of a Node-API status.
 *
 * - `"InvalidArg"`: the conversions' own failures (an unsupported label,
 *   malformed input to {@link decode}, a character the target encoding cannot
 *   represent, a byte argument that is not a `Uint8Array`).
 * - `"StringExpected"`: a text or label argument that is not a string.
 * - `"GenericFailure"`: a decoded text longer than the longest JavaScript
 *   string, a native allocation that failed, or a non-`Error` object thrown
 *   while an argument was being described (see {@link TranscodeError}).
 * - `"Unknown"` stands for any status outside Node-API's numbers 1 to 22; the
 *   other names are the remaining Node-API statuses, listed for completeness.
 */
export type TranscodeErrorCode =
  | 'InvalidArg'
  | 'ObjectExpected'
  | 'StringExpected'
  | 'NameExpected'
  | 'FunctionExpected'
  | 'NumberExpected'
  | 'BooleanExpected'
  | 'ArrayExpected'
  | 'GenericFailure'
  | 'PendingException'
  | 'Cancelled'
  | 'EscapeCalledTwice'
  | 'HandleScopeMismatch'
  | 'CallbackScopeMismatch'
  | 'QueueFull'
  | 'Closing'
  | 'BigintExpected'
  | 'DateExpected'
  | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected'
  | 'WouldDeadlock'
  | 'NoExternalBuffersAllowed'
  | 'Unknown';

/**
 * What the functions throw: a plain `Error` (not a subclass) with a `code`.
 * Messages quote the caller's labels exactly as passed, without quotes.
 *
 * | code | message | when |
 * | --- | --- | --- |
 * | `InvalidArg` | `Unsupported encoding label: ${label}` | a label names no encoding |
 * | `InvalidArg` | `Encoding UTF-8 to ${label} had unmappable characters` | {@link encode}: a character the target cannot represent |
 * | `InvalidArg` | `Decoding from ${label} to UTF-8 had unmappable characters` | {@link decode}: a malformed byte sequence |
 * | `InvalidArg` | `Encoding from ${fromLabel} to ${toLabel} had unmappable characters` | {@link encodeWithBuffer}: a character (U+FFFD included) the target cannot represent |
 * | `StringExpected` | ``Failed to convert JavaScript value `${rendering}` into std::string`` | a text or label that is not a string; the rendering is e.g. `Undefined`, `Null`, `Symbol`, `Unknown` (a BigInt), `Number 42 `, `Boolean true `, `Object [1,2]` (its JSON text) or `function foo(..) ` |
 * | `InvalidArg` | `Expected Uint8Array, got ${type}Array` | a byte argument that is another typed array (`Uint16Array`, `Int8Array`, `Uint8ClampedArray`, …) |
 * | `InvalidArg` | `Get TypedArray info failed` | a byte argument that is an object but no typed array (`ArrayBuffer`, `DataView`, plain array or object) |
 * | `InvalidArg` | `Failed to create reference from TypedArray` | a byte argument that is a primitive (`undefined`, a string, a number) |
 * | `GenericFailure` | `Failed to convert native string into JavaScript string` | {@link decode}: the text is longer than the longest string (`buffer.constants.MAX_STRING_LENGTH`) |
 *
 * Describing a non-string argument for that message runs `JSON.stringify` on
 * objects. An `Error` thrown there (a cyclic object, a BigInt inside, a
 * throwing `toJSON`) reaches the caller as it is; another object thrown there
 * becomes an `Error` with code `GenericFailure`, its string form as message
 * and its `cause`; a thrown primitive becomes `InvalidArg`
 * `Create Error reference failed`.
 */
export interface TranscodeError extends Error {
  code: TranscodeErrorCode;
}

/**
 * Encodes a string into the encoding a label names. Labels are those of the
 * WHATWG Encoding Standard, matched without regard to ASCII case and to
 * leading and trailing ASCII whitespace. The labels of UTF-16LE, UTF-16BE and
 * the replacement encoding produce UTF-8 (the Standard encodes only into
 * UTF-8 for them). A lone surrogate stands for U+FFFD, so it fails in a
 * target that cannot represent U+FFFD.
 *
 * @param text The characters to encode.
 * @param label A label of the target encoding, such as `"shift_jis"`,
 *   `"latin1"` or `"utf-8"`.
 * @returns A new `Buffer` holding exactly the encoded bytes, over an
 *   `ArrayBuffer` (never shared memory).
 * @throws {TranscodeError} Code `InvalidArg`:
 *   `Unsupported encoding label: ${label}`, or
 *   `Encoding UTF-8 to ${label} had unmappable characters` when any character
 *   has no representation in the target (nothing is returned then).
 *   Code `StringExpected` when `text` or `label` is not a string.
 * @example
 * encode('日本', 'shift_jis');  // <Buffer 93 fa 96 7b>
 * encode('café €', 'latin1');   // <Buffer 63 61 66 e9 20 80> (latin1 names windows-1252)
 * encode('✓', 'windows-1252');  // throws: Encoding UTF-8 to windows-1252 had unmappable characters
 */
export function encode(text: string, label: string): Buffer<ArrayBuffer>;

/**
 * Decodes bytes in the encoding a label names into a string. A byte order
 * mark at the start (EF BB BF for UTF-8, FF FE for UTF-16LE, FE FF for
 * UTF-16BE) overrides the label and is removed. Malformed input fails the
 * call; nothing is replaced.
 *
 * @param bytes The bytes to decode: a `Buffer` or any `Uint8Array` (only its
 *   own view of the underlying memory is read, in place).
 * @param label A label of the source encoding, such as `"sjis"` or `"gbk"`.
 * @returns The decoded text.
 * @throws {TranscodeError} Code `InvalidArg`:
 *   `Unsupported encoding label: ${label}`,
 *   `Decoding from ${label} to UTF-8 had unmappable characters` when the
 *   bytes hold a malformed sequence, or one of the messages for a byte
 *   argument that is not a `Uint8Array`. Code `StringExpected` when `label` is
 *   not a string; `GenericFailure` when the text would be longer than the
 *   longest string.
 * @example
 * decode(Buffer.from([0x93, 0xfa]), 'sjis');                  // '日'
 * decode(Buffer.from([0xef, 0xbb, 0xbf, 0x68, 0x69]), 'latin1'); // 'hi' (the mark selects UTF-8)
 * decode(Buffer.from([0xff]), 'utf-8');                       // throws: Decoding from utf-8 to UTF-8 had unmappable characters
 */
export function decode(bytes: Uint8Array, label: string): string;

/**
 * Converts bytes from the encoding `fromLabel` names into the encoding
 * `toLabel` names, in one call and without a JavaScript string in between.
 * When both labels name the same encoding the bytes come back unchanged (a
 * copy, not checked). Otherwise a byte order mark overrides `fromLabel` and is
 * removed, malformed input becomes U+FFFD, and the result is in `toLabel`'s
 * output encoding (UTF-8 for the UTF-16 and replacement labels).
 *
 * @param bytes The bytes to convert: a `Buffer` or any `Uint8Array`.
 * @param fromLabel A label of the source encoding.
 * @param toLabel A label of the target encoding.
 * @returns A new `Buffer` holding the converted bytes, over an `ArrayBuffer`.
 * @throws {TranscodeError} Code `InvalidArg`:
 *   `Unsupported encoding label: ${label}` (the source label is checked
 *   first), `Encoding from ${fromLabel} to ${toLabel} had unmappable characters`
 *   when any character, U+FFFD from malformed input included, has no
 *   representation in the target, or one of the messages for a byte argument
 *   that is not a `Uint8Array`. Code `StringExpected` when a label is not a
 *   string.
 * @example
 * encodeWithBuffer(Buffer.from([0x93, 0xfa]), 'shift_jis', 'utf-8'); // <Buffer e6 97 a5>
 * encodeWithBuffer(Buffer.from([0xc3]), 'utf-8', 'utf-16le');        // <Buffer ef bf bd> (U+FFFD, in UTF-8)
 * encodeWithBuffer(Buffer.from([0xe9]), 'latin1', 'windows-1252');   // <Buffer e9> (same encoding)
 */
export function encodeWithBuffer(bytes: Uint8Array, fromLabel: string, toLabel: string): Buffer<ArrayBuffer>;

// ---------------------------------------------------------------------------
// The stateful API: the standard's TextDecoder/TextEncoder and their streams,
// encoders for every encoding, and Node.js streams. These names are not
// enumerable on the CommonJS exports object (which lists the three
// functions); they load a second native module when first used.

/** Any buffer source: `ArrayBuffer`, `SharedArrayBuffer` or any view of one. */
export type AllowSharedBufferSource = ArrayBufferLike | ArrayBufferView;

export interface TextDecoderOptions {
  /** Throw a `TypeError` on malformed input instead of writing U+FFFD. Default `false`. */
  fatal?: boolean;
  /** Keep a leading byte order mark (UTF-8, UTF-16LE/BE) as U+FEFF. Default `false`. */
  ignoreBOM?: boolean;
}

export interface TextDecodeOptions {
  /** More input follows: keep a sequence the input ends inside for the next call. */
  stream?: boolean;
}

/**
 * The error of malformed input in fatal mode: a `TypeError` with the code
 * `ERR_ENCODING_INVALID_ENCODED_DATA`, the encoding's name and, where known,
 * the offset of the first malformed byte from the start of the stream.
 */
export interface MalformedInputError extends TypeError {
  code: 'ERR_ENCODING_INVALID_ENCODED_DATA';
  encoding: string;
  byteOffset?: number;
}

/**
 * The error of a character the target encoding cannot represent, in fatal
 * mode: a `TypeError` with the code `ERR_ENCODING_UNMAPPABLE`, the message
 * `U+2713 at index 9 cannot be encoded in windows-1252` (or `at byte 9`
 * when transcoding), the code point, and its place: `index` in UTF-16 units
 * of the text written to an encoder, or `byteOffset` of the input of a
 * transcoding stream.
 */
export interface UnmappableCharacterError extends TypeError {
  code: 'ERR_ENCODING_UNMAPPABLE';
  encoding: string;
  codePoint: number;
  index?: number;
  byteOffset?: number;
}

/**
 * The Encoding Standard's TextDecoder, for every encoding but replacement,
 * with the standard's exact decoders (where Node's own global differs, for
 * example windows-1252 bytes 80–9F, GBK four-byte sequences, ISO-2022-JP).
 * @throws {RangeError} `ERR_ENCODING_NOT_SUPPORTED` for a label no encoding
 *   has, and for the replacement encoding's labels.
 * @example
 * new TextDecoder('shift_jis').decode(Buffer.from([0x93, 0xfa])); // '日'
 */
export class TextDecoder {
  constructor(label?: string, options?: TextDecoderOptions);
  /** The encoding's name, lower-cased: `'shift_jis'`, `'windows-1252'`. */
  readonly encoding: string;
  readonly fatal: boolean;
  readonly ignoreBOM: boolean;
  /**
   * Decodes `input`; with `{ stream: true }` a sequence it ends inside is
   * kept for the next call, and a call without it ends the stream.
   * @throws {MalformedInputError} in fatal mode.
   */
  decode(input?: AllowSharedBufferSource, options?: TextDecodeOptions): string;
}

/** A TransformStream of buffer sources to strings, decoding as TextDecoder does. */
export class TextDecoderStream {
  constructor(label?: string, options?: TextDecoderOptions);
  readonly encoding: string;
  readonly fatal: boolean;
  readonly ignoreBOM: boolean;
  readonly readable: ReadableStream<string>;
  readonly writable: WritableStream<AllowSharedBufferSource>;
}

export interface TextEncoderEncodeIntoResult {
  /** UTF-16 units of the source that were encoded. */
  read: number;
  /** Bytes written to the destination. */
  written: number;
}

/** The Encoding Standard's TextEncoder: UTF-8, lone surrogates as U+FFFD. */
export class TextEncoder {
  constructor();
  readonly encoding: 'utf-8';
  encode(input?: string): Uint8Array<ArrayBuffer>;
  encodeInto(source: string, destination: Uint8Array): TextEncoderEncodeIntoResult;
}

/** A TransformStream of strings to UTF-8 bytes; a pair split between chunks is one character. */
export class TextEncoderStream {
  constructor();
  readonly encoding: 'utf-8';
  readonly readable: ReadableStream<Uint8Array<ArrayBuffer>>;
  readonly writable: WritableStream<string>;
}

export interface LegacyTextEncoderOptions {
  /**
   * `'fatal'` (the default): a character the encoding cannot represent
   * throws an {@link UnmappableCharacterError}. `'html'`: it is written as a
   * numeric character reference (`&#10003;`), as form submission does.
   */
  errorMode?: 'fatal' | 'html';
  /**
   * Write a byte order mark at the start of the stream (UTF-8 `EF BB BF`,
   * UTF-16LE `FF FE`, UTF-16BE `FE FF`). Default `false`. `true` for any
   * other encoding throws a `TypeError` (`ERR_INVALID_ARG_VALUE`): it has no
   * byte order mark.
   */
  bom?: boolean;
}

export interface LegacyEncodeOptions {
  /** More text follows: hold a trailing high surrogate, keep ISO-2022-JP's mode. */
  stream?: boolean;
}

/**
 * An encoder for any encoding (the standard's TextEncoder writes UTF-8
 * only). The UTF-16LE and UTF-16BE labels write UTF-16 (code units in that
 * byte order, lone surrogates as U+FFFD), an extension beyond the standard,
 * whose encode writes UTF-8 for them.
 * @throws {RangeError} `ERR_ENCODING_NOT_SUPPORTED` for a label no encoding
 *   has, and for the replacement encoding (it only decodes).
 * @example
 * new LegacyTextEncoder('windows-1252', { errorMode: 'html' }).encode('✓'); // '&#10003;' as bytes
 */
export class LegacyTextEncoder {
  constructor(label?: string, options?: LegacyTextEncoderOptions);
  /** The name of the encoding written, lower-cased. */
  readonly encoding: string;
  readonly errorMode: 'fatal' | 'html';
  /**
   * The text's bytes; a call without `{ stream: true }` ends the stream
   * (ISO-2022-JP returns to ASCII, a held high surrogate is U+FFFD).
   * @throws {UnmappableCharacterError} in fatal mode.
   */
  encode(input?: string, options?: LegacyEncodeOptions): Uint8Array<ArrayBuffer>;
  /**
   * As much of `source` as fits into `destination`, whole characters only,
   * as one whole stream.
   * @throws {UnmappableCharacterError} in fatal mode, for a character reached within the room.
   */
  encodeInto(source: string, destination: Uint8Array): TextEncoderEncodeIntoResult;
}

/** A TransformStream of strings to bytes in any encoding, as LegacyTextEncoder writes them. */
export class LegacyTextEncoderStream {
  constructor(label?: string, options?: LegacyTextEncoderOptions);
  readonly encoding: string;
  readonly errorMode: 'fatal' | 'html';
  readonly readable: ReadableStream<Uint8Array<ArrayBuffer>>;
  readonly writable: WritableStream<string>;
}

import type { Transform, TransformOptions } from 'node:stream';

export interface DecodeStreamOptions extends TransformOptions, StreamSniffOptions {
  /** `'fatal'` (the default) ends the stream with a {@link MalformedInputError}; `'replacement'` writes U+FFFD. */
  errorMode?: 'fatal' | 'replacement';
}

export interface EncodeStreamOptions extends TransformOptions {
  /** `'fatal'` (the default) ends the stream with an {@link UnmappableCharacterError}; `'html'` writes `&#…;`. */
  errorMode?: 'fatal' | 'html';
  /** Write a byte order mark first: UTF-8 and UTF-16 only (any other encoding throws `ERR_INVALID_ARG_VALUE`). */
  bom?: boolean;
}

export interface TranscodeStreamOptions extends TransformOptions, StreamSniffOptions {
  decodeErrorMode?: 'fatal' | 'replacement';
  encodeErrorMode?: 'fatal' | 'html';
  /** Write a byte order mark first: a UTF-8 or UTF-16 target only (any other throws `ERR_INVALID_ARG_VALUE`). */
  bom?: boolean;
}

/**
 * A `stream.Transform` of bytes to strings. A byte order mark at the start
 * overrides the label and is removed, as in {@link decode}; an incomplete
 * sequence at the end is malformed.
 */
export function createDecodeStream(label: string | null, options?: DecodeStreamOptions): SniffingTransform;

/** A `stream.Transform` of strings to bytes in the encoding `label` names (UTF-16 for the UTF-16 labels). */
export function createEncodeStream(label: string, options?: EncodeStreamOptions): Transform;

/**
 * A `stream.Transform` of bytes to bytes, converted inside the converter
 * with no JavaScript string in between. A byte order mark at the start
 * overrides `from` and is removed, as in {@link encodeWithBuffer}; unlike
 * it, two labels of one encoding still convert (so malformed input is
 * refused or repaired as the options say).
 */
export function createTranscodeStream(from: string | null, to: string, options?: TranscodeStreamOptions): SniffingTransform;

// ---------------------------------------------------------------------------
// Labels.

/**
 * The name of the encoding a label names, as `TextDecoder`'s `encoding`
 * attribute spells it (`'shift_jis'` for `'SJIS'`, `'windows-1252'` for
 * `'latin1'`, `'replacement'` for `'iso-2022-kr'`), or `null` when no
 * encoding has the label. Leading and trailing ASCII whitespace is ignored
 * and ASCII letters are matched in any case.
 * @throws {TypeError} `ERR_INVALID_ARG_TYPE` when `label` is not a string.
 */
export function canonicalName(label: string): string | null;

/**
 * Whether some encoding has the label (the replacement encoding's labels
 * included: they decode to a single U+FFFD and cannot be encoded to).
 * @throws {TypeError} `ERR_INVALID_ARG_TYPE` when `label` is not a string.
 */
export function isSupported(label: string): boolean;

// ---------------------------------------------------------------------------
// Detecting the encoding of unlabelled bytes.

export interface DetectOptions {
  /** A top-level domain ('jp', '.co.jp') or a locale ('ja-JP'): breaks near ties. */
  tld?: string | null;
  /** With false, never 'utf-8'. Default true. */
  allowUTF8?: boolean;
}

export interface DetectedCandidate {
  /** As TextDecoder's `encoding` attribute spells it. */
  encoding: string;
  /** 0 to 1; the candidates' confidences add up to 1. */
  confidence: number;
}

/**
 * The likeliest encoding of the bytes, as TextDecoder's `encoding`
 * attribute spells it ('utf-8', 'windows-1251', 'shift_jis', ...).
 */
export const detectEncoding: {
  (bytes: AllowSharedBufferSource, options?: DetectOptions): string;
  /** Every candidate, best first. */
  details(bytes: AllowSharedBufferSource, options?: DetectOptions): DetectedCandidate[];
};

// ---------------------------------------------------------------------------
// Sniffing the encoding of HTML, and decoding with what is found.

export interface SniffHTMLOptions extends DetectOptions {
  /** The charset of the transport layer (e.g. a Content-Type header's); a label no encoding has is passed over. */
  transportLabel?: string | null;
  /** When the document names no encoding: detect one rather than take `defaultEncoding`. */
  detect?: boolean;
  /** The label of the encoding to use when nothing names one. Default `'windows-1252'`. */
  defaultEncoding?: string;
}

export type SniffSource = 'bom' | 'transport' | 'meta' | 'xml' | 'detected' | 'default';

export interface SniffResult {
  /** As TextDecoder's `encoding` attribute spells it, e.g. `'shift_jis'`. */
  encoding: string;
  source: SniffSource;
}

/**
 * The encoding of an HTML document as a browser determines it: a byte order
 * mark, `transportLabel`, a `<meta charset>` or `<meta http-equiv=content-type>`
 * or an XML declaration in the first 1024 bytes, then detection (with
 * `detect`) or `defaultEncoding`.
 */
export function sniffHTMLEncoding(bytes: AllowSharedBufferSource, options?: SniffHTMLOptions): SniffResult;

/** The bytes decoded in the encoding their byte order mark or the detector names. */
export function decodeDetected(bytes: AllowSharedBufferSource, options?: DetectOptions & { fatal?: boolean }): { text: string; encoding: string };

/** {@link sniffHTMLEncoding}, then the bytes decoded in that encoding (the byte order mark removed). */
export function decodeHTML(bytes: AllowSharedBufferSource, options?: SniffHTMLOptions & { fatal?: boolean }): SniffResult & { text: string };

/**
 * The stream factories' sniffing: with `html`, the label (or null, for
 * windows-1252) is the encoding used when the document names none; with
 * `detect` alone the label must be null. The stream holds a copy of at most
 * the first 1024 bytes (HTML) or 64 KiB (detection) until it knows the
 * encoding, then streams.
 */
export interface StreamSniffOptions extends DetectOptions {
  /** Sniff the input as HTML does (see {@link sniffHTMLEncoding}). */
  html?: boolean;
  /** Detect the input's encoding (with `html`: when the document names none). */
  detect?: boolean;
  /** With `html`: the transport layer's charset. */
  transportLabel?: string | null;
}

/** A stream of {@link createDecodeStream} or {@link createTranscodeStream}: with `html` or `detect`, `sniffed` is set once the first bytes have decided. */
export type SniffingTransform = Transform & { readonly sniffed?: SniffResult };
