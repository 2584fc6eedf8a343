/// <reference types="node" />

/**
 * The `code` of an error thrown by this module: the name of a Node-API status.
 * Failures of the conversions themselves (unsupported label, unmappable or
 * malformed input, a typed array of the wrong type) carry `"InvalidArg"`; an
 * argument that is not a string carries the status the runtime reported
 * (`"StringExpected"`); `"GenericFailure"` marks an error built from a caught
 * JavaScript exception or a native allocation that failed; `"Unknown"` stands
 * for any status outside Node-API's numbers 1 to 22.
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
 * Messages quote the caller's labels exactly as passed, without quotes:
 *
 * - `Unsupported encoding label: ${label}`
 * - `Encoding UTF-8 to ${label} had unmappable characters` (encode)
 * - `Decoding from ${label} to UTF-8 had unmappable characters` (decode)
 * - `Encoding from ${fromLabel} to ${toLabel} had unmappable characters` (encodeWithBuffer)
 * - ``Failed to convert JavaScript value `${rendering}` into std::string`` for an
 *   argument that is not a string, where the rendering is for example
 *   `Undefined`, `Null`, `Symbol`, `Unknown` (a BigInt), `Number 42 `,
 *   `Boolean true `, `Object [1,2]` (its JSON text) or `function foo(..) `
 * - `Expected Uint8Array, got ${type}Array` for another kind of typed array
 * - `Get TypedArray info failed` for a byte argument that is no typed array
 *   (an ArrayBuffer, a DataView, a plain array or object)
 * - `Failed to create reference from TypedArray` for a byte argument that is
 *   a primitive (undefined, a string, a number)
 *
 * When an argument's rendering makes `JSON.stringify` throw (a cyclic object,
 * a BigInt inside, a throwing `toJSON`), the thrown error object itself
 * reaches the caller instead.
 */
export interface TranscodeError extends Error {
  code: TranscodeErrorCode;
}

/**
 * Encodes a string into the encoding a WHATWG Encoding Standard label names
 * (matched without regard to ASCII case and surrounding ASCII whitespace).
 * The labels of UTF-16LE, UTF-16BE and the replacement encoding produce UTF-8,
 * as the standard's output encoding rule says. Lone surrogates become U+FFFD.
 *
 * @param text the characters to encode
 * @param label a label such as `"shift_jis"`, `"latin1"` or `"utf-8"`
 * @returns the encoded bytes, exactly as many as the conversion produced
 * @throws {TranscodeError} `InvalidArg` for an unsupported label or when any
 *   character cannot be represented in the target encoding (no partial output)
 */
export function encode(text: string, label: string): Buffer;

/**
 * Decodes bytes in the encoding a label names into a string. A byte order
 * mark (EF BB BF, FF FE, FE FF) at the start overrides the label and is
 * removed. The bytes are read in place, never copied.
 *
 * @param bytes the bytes to decode; a `Buffer` or any `Uint8Array` (only its
 *   own view of the underlying memory is read)
 * @param label a label naming the source encoding
 * @returns the decoded text
 * @throws {TranscodeError} `InvalidArg` for an unsupported label or when the
 *   bytes hold any malformed sequence
 */
export function decode(bytes: Uint8Array, label: string): string;

/**
 * Converts bytes from the encoding `fromLabel` names into the encoding
 * `toLabel` names, in one call. When both labels name the same encoding the
 * bytes come back unchanged. Otherwise a byte order mark overrides
 * `fromLabel` and is removed, malformed input becomes U+FFFD, and the result
 * is in `toLabel`'s output encoding (UTF-8 for the UTF-16 and replacement
 * labels).
 *
 * @param bytes the bytes to convert
 * @param fromLabel a label naming the source encoding
 * @param toLabel a label naming the target encoding
 * @returns the converted bytes
 * @throws {TranscodeError} `InvalidArg` for an unsupported label (the source
 *   label is checked first) or when any character cannot be represented in
 *   the target encoding
 */
export function encodeWithBuffer(bytes: Uint8Array, fromLabel: string, toLabel: string): Buffer;
