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
 * @returns A new `Buffer` holding exactly the encoded bytes.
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
export function encode(text: string, label: string): Buffer;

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
 * @returns A new `Buffer` holding the converted bytes.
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
export function encodeWithBuffer(bytes: Uint8Array, fromLabel: string, toLabel: string): Buffer;
