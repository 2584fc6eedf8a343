'use strict';
// The failures of arguments the converter cannot take, worded as the native
// module words them: a value that should be a string is named by its type
// and, for booleans, numbers, objects and functions, by its string form,
// JSON text or name; a value that should be a Uint8Array by what it is.

function failure(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

// A value is rendered by reading its name or JSON text, which is itself
// converted (and, if that fails, rendered). Past this depth a value is named
// by its type alone, so that a function whose name is itself, or a
// JSON.stringify replaced by one returning functions, cannot recurse
// without end.
const MAX_RENDER_DEPTH = 4;
// How deep a chain of `cause` properties of a thrown value is followed.
const MAX_CAUSE_DEPTH = 32;

const isError =
  typeof Error.isError === 'function' ? (value) => Error.isError(value) : (value) => value instanceof Error;

function typeName(value) {
  if (value === undefined) return 'Undefined';
  if (value === null) return 'Null';
  switch (typeof value) {
    case 'boolean': return 'Boolean';
    case 'number': return 'Number';
    case 'string': return 'String';
    case 'symbol': return 'Symbol';
    case 'object': return 'Object';
    case 'function': return 'Function';
    default: return 'Unknown';
  }
}

// Text passes through UTF-8 on its way into a message: lone surrogates
// come out as U+FFFD.
function wellFormed(text) {
  return typeof text.toWellFormed === 'function' ? text.toWellFormed() : text.replace(/\p{Cs}/gu, '\uFFFD');
}

// What a value thrown while rendering becomes. The native module holds on
// to it and reads its string form, then its `cause`, and that cause's, to
// a bound; then an error object is thrown as itself, and anything else as
// an Error of its string form whose `cause` is the cause held (an Error of
// its own where the cause could not be held). A primitive cannot be held
// and fails as such.
function heldRecord(value, depth) {
  const held = (typeof value === 'object' && value !== null) || typeof value === 'function' || typeof value === 'symbol';
  if (!held) return { origin: undefined, error: failure('InvalidArg', 'Create Error reference failed') };
  const record = { origin: value, reason: wellFormed(String(value)), cause: undefined };
  if (depth < MAX_CAUSE_DEPTH) record.cause = heldRecord(Object(value).cause, depth + 1);
  return record;
}

function errorOf(record) {
  if (record.origin === undefined) return record.error;
  if (isError(record.origin)) return record.origin;
  const error = failure('GenericFailure', record.reason);
  if (record.cause) error.cause = record.cause.origin !== undefined ? record.cause.origin : errorOf(record.cause);
  return error;
}

function thrownFailure(value) {
  return errorOf(heldRecord(value, 0));
}

// The text of `value` for a message, or the failure of converting it.
function textOf(value, depth) {
  if (typeof value === 'string') return wellFormed(value);
  throw conversionFailure(value, depth);
}

function render(value, depth) {
  if (depth < MAX_RENDER_DEPTH) {
    switch (typeof value) {
      case 'boolean':
        return `Boolean ${String(value)} `;
      case 'number':
        return `Number ${String(value)} `;
      case 'function': {
        const name = textOf(value.name, depth + 1);
        return `function ${name === '' ? 'anonymous' : name}(..) `;
      }
      case 'object':
        if (value === null) break;
        {
          const stringify = globalThis.JSON.stringify;
          if (typeof stringify !== 'function') throw failure('InvalidArg', 'Call Function failed');
          let json;
          try {
            json = stringify(value);
          } catch (error) {
            throw thrownFailure(error);
          }
          return `Object ${textOf(json, depth + 1)}`;
        }
      default:
        break;
    }
  }
  return typeName(value);
}

// The failure of a value given where a string was expected.
function conversionFailure(value, depth = 0) {
  return failure('StringExpected', `Failed to convert JavaScript value \`${render(value, depth)}\` into std::string`);
}

const TYPED_ARRAY_NAMES = new Set([
  'Int8Array',
  'Uint8Array',
  'Uint8ClampedArray',
  'Int16Array',
  'Uint16Array',
  'Int32Array',
  'Uint32Array',
  'Float32Array',
  'Float64Array',
]);

// The failure of a value given where a Uint8Array was expected; `tag` is
// its typed array kind, undefined when it is none.
function byteFailure(value, tag) {
  if (tag !== undefined) {
    return failure('InvalidArg', `Expected Uint8Array, got ${TYPED_ARRAY_NAMES.has(tag) ? tag : 'UnknownArray'}`);
  }
  const held = (typeof value === 'object' && value !== null) || typeof value === 'function' || typeof value === 'symbol';
  return failure('InvalidArg', held ? 'Get TypedArray info failed' : 'Failed to create reference from TypedArray');
}

module.exports = { conversionFailure, byteFailure };
