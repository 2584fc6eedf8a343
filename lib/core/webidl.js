'use strict';
// The Web IDL conversions the standard's classes use, with Node's error
// codes where Node's own classes throw the same error.

function typeError(message, code) {
  const error = new TypeError(message);
  if (code) error.code = code;
  return error;
}

// How a received value is named in a message.
function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'function') return `function ${value.name || 'anonymous'}`;
  if (typeof value === 'object') {
    const name = value.constructor && value.constructor.name;
    return name ? `an instance of ${name}` : 'an object';
  }
  if (typeof value === 'string') return `type string (${JSON.stringify(value.length > 28 ? `${value.slice(0, 25)}...` : value)})`;
  if (typeof value === 'symbol') return `type symbol (${String(value)})`;
  return `type ${typeof value} (${String(value)})`;
}

// DOMString: ToString, which throws a TypeError for a symbol.
function toDOMString(value) {
  return typeof value === 'string' ? value : `${value}`;
}

// A dictionary argument: undefined and null are the empty dictionary; any
// other value that is not an object is a TypeError.
function dictionary(value, what) {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'object' && typeof value !== 'function') {
    throw typeError(`The "${what}" argument must be of type object. Received ${describe(value)}`, 'ERR_INVALID_ARG_TYPE');
  }
  return value;
}

// A boolean member of a dictionary from dictionary() (false when absent).
function booleanMember(dict, name) {
  return dict !== undefined && Boolean(dict[name]);
}

// A member of a dictionary that takes one of a few strings (the first is the
// default when the member is absent).
function enumMember(dict, name, values) {
  const value = dict === undefined || dict[name] === undefined ? values[0] : toDOMString(dict[name]);
  if (!values.includes(value)) {
    throw typeError(`The "options.${name}" property must be one of ${values.map((v) => `'${v}'`).join(' or ')}. ` +
      `Received ${describe(value)}`, 'ERR_INVALID_ARG_VALUE');
  }
  return value;
}

const { isSharedArrayBuffer } = require('util').types;

const EMPTY = new Uint8Array(0);

// Whether an array's buffer is a SharedArrayBuffer: the prototype checks
// answer for this realm's buffers at the cost of a few loads, where the
// runtime's own test is a call into C++ that costs as much as decoding a
// short input; it is asked only about a buffer of another realm.
function isShared(buffer) {
  if (buffer instanceof ArrayBuffer) return false;
  return buffer instanceof SharedArrayBuffer || isSharedArrayBuffer(buffer);
}

// AllowSharedBufferSource (ArrayBuffer, SharedArrayBuffer, any
// ArrayBufferView) as a Uint8Array over memory no other thread can write:
// the bytes of a shared buffer are copied first, so that a conversion reads
// one consistent input.
function bytesOf(input, what) {
  if (ArrayBuffer.isView(input)) {
    // (A view of a detached buffer has no bytes, and no view can be made of it.)
    if (input.byteLength === 0) return EMPTY;
    return unsharedBytes(input instanceof Uint8Array ? input : new Uint8Array(input.buffer, input.byteOffset, input.byteLength));
  }
  if (input instanceof ArrayBuffer) return input.byteLength === 0 ? EMPTY : new Uint8Array(input);
  if (isSharedArrayBuffer(input)) return new Uint8Array(input).slice();
  throw typeError(
    `The "${what}" argument must be an instance of ArrayBuffer, SharedArrayBuffer or ArrayBufferView. Received ${describe(input)}`,
    'ERR_INVALID_ARG_TYPE',
  );
}

// Whether a value is a Uint8Array (of any realm, a Buffer or a subclass
// included), as Web IDL tells one: by the internal slots that the typed
// array tag getter reads, not by its prototype chain, which an object made
// with Object.create() or a Proxy shares without being an array.
const typedArrayTag = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get;
function isUint8Array(value) {
  return ArrayBuffer.isView(value) && typedArrayTag.call(value) === 'Uint8Array';
}

// A Uint8Array argument that the call writes into or reads from.
function uint8ArrayArg(value, what) {
  if (isUint8Array(value)) return value;
  throw typeError(`The "${what}" argument must be an instance of Uint8Array. Received ${describe(value)}`,
    'ERR_INVALID_ARG_TYPE');
}

// A Uint8Array's bytes where no other thread can write them during a call:
// the array itself, or a copy of the bytes of one over shared memory.
function unsharedBytes(bytes) {
  return isShared(bytes.buffer) ? new Uint8Array(bytes) : bytes;
}

// The receiver check of a method or getter.
function illegalInvocation(className) {
  return typeError(`Value of "this" must be of type ${className}`, 'ERR_INVALID_THIS');
}

// Makes the prototype's accessors and methods enumerable, as Web IDL
// attributes and operations are, and gives it its class string.
function webidlPrototype(klass, names) {
  const proto = klass.prototype;
  for (const name of names) {
    Object.defineProperty(proto, name, { ...Object.getOwnPropertyDescriptor(proto, name), enumerable: true });
  }
  Object.defineProperty(proto, Symbol.toStringTag, { value: klass.name, configurable: true });
}

module.exports = {
  typeError, describe, toDOMString, dictionary, booleanMember, enumMember, bytesOf, illegalInvocation, webidlPrototype,
  isUint8Array, uint8ArrayArg, unsharedBytes,
};
