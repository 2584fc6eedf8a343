#include "boundary/call_frame.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "boundary/runtime_function.h"

namespace boundary {
namespace {

constexpr std::string_view kFirstWording = "Failed to convert JavaScript value `";
constexpr std::string_view kSecondWording = "Failed to convert napi `";
constexpr std::string_view kWordingEnd = "` into std::string";

// A value is rendered inside a failure message by reading its name or its
// JSON text, which is itself converted (and, if that fails, rendered). Past
// this depth a value is named by its type alone, so that a function whose
// name is itself, or a JSON.stringify replaced by one returning functions,
// cannot recurse without end.
constexpr int kMaxRenderDepth = 4;

std::string_view value_type_name(napi_valuetype type) noexcept {
  switch (type) {
    case napi_undefined: return "Undefined";
    case napi_null: return "Null";
    case napi_boolean: return "Boolean";
    case napi_number: return "Number";
    case napi_string: return "String";
    case napi_symbol: return "Symbol";
    case napi_object: return "Object";
    case napi_function: return "Function";
    case napi_external: return "External";
    default: return "Unknown";
  }
}

std::string_view typed_array_type_name(napi_typedarray_type type) noexcept {
  switch (type) {
    case napi_int8_array: return "Int8";
    case napi_uint8_array: return "Uint8";
    case napi_uint8_clamped_array: return "Uint8Clamped";
    case napi_int16_array: return "Int16";
    case napi_uint16_array: return "Uint16";
    case napi_int32_array: return "Int32";
    case napi_uint32_array: return "Uint32";
    case napi_float32_array: return "Float32";
    case napi_float64_array: return "Float64";
    default: return "Unknown";
  }
}

Result<std::string> text_from_value_at(napi_env env, napi_value value, int depth);

// "Boolean true ", "Number 42 ": the type, the value's string form, a space.
Result<std::string> describe_primitive(napi_env env, napi_value value, std::string_view type) {
  napi_value string = nullptr;
  napi_status s = napi_coerce_to_string(env, value, &string);
  if (s != napi_ok) return Failure::from_call(s, std::string());
  std::string text;
  StringRead read = read_utf8(env, string, text);
  if (read.status != napi_ok) return Failure::from_call(read.status, std::string());

  std::string x;
  x.reserve(type.size() + text.size() + 2);
  x.append(type).append(" ").append(text).append(" ");
  return x;
}

// "Object " and the value's JSON text.
Result<std::string> describe_object(napi_env env, napi_value value, int depth) {
  napi_value global = nullptr;
  napi_status s = napi_get_global(env, &global);
  if (s != napi_ok) return Failure::from_call(s, "Get global object from Env failed");
  napi_value json = nullptr;
  s = napi_get_named_property(env, global, "JSON", &json);
  if (s != napi_ok) return Failure::from_call(s, "Get named property failed");
  napi_value stringify = nullptr;
  s = napi_get_named_property(env, json, "stringify", &stringify);
  if (s != napi_ok) return Failure::from_call(s, "Get named property failed");
  napi_value undefined = nullptr;
  s = napi_get_undefined(env, &undefined);
  if (s != napi_ok) return Failure::from_call(s, "Get undefined value failed");

  napi_value json_text = nullptr;
  s = napi_call_function(env, undefined, stringify, 1, &value, &json_text);
  if (s == napi_pending_exception) {
    // JSON.stringify threw (a cycle, a BigInt, a throwing toJSON): the failure
    // carries that exception, and an error object is thrown as itself.
    napi_value exception = nullptr;
    napi_status c = napi_get_and_clear_last_exception(env, &exception);
    if (c != napi_ok) return Failure::from_call(c, std::string());
    // An environment that is stopping (a worker being terminated, or
    // process.exit() called from the toJSON) refuses to throw again: what
    // was caught is then the runtime's way of ending the thread, and handling
    // it here would let the thread's JavaScript run on. Leave at once,
    // throwing nothing of ours.
    if (napi_throw(env, exception) != napi_ok) return Failure::from_call(napi_pending_exception, std::string());
    c = napi_get_and_clear_last_exception(env, &exception);
    if (c != napi_ok) return Failure::from_call(c, std::string());
    return error_from_exception(env, exception);
  }
  if (s != napi_ok) return Failure::from_call(s, "Call Function failed");

  Result<std::string> text = text_from_value_at(env, json_text, depth + 1);
  if (!text.ok()) return text.take_failure();
  return "Object " + text.value();
}

// "function ", the function's name (or "anonymous"), "(..) ".
Result<std::string> describe_function(napi_env env, napi_value value, int depth) {
  napi_value name_value = nullptr;
  napi_status s = napi_get_named_property(env, value, "name", &name_value);
  if (s != napi_ok) return Failure::from_call(s, "Get function name failed");
  Result<std::string> name = text_from_value_at(env, name_value, depth + 1);
  if (!name.ok()) return name.take_failure();
  std::string_view shown = name.value().empty() ? std::string_view("anonymous") : name.value();

  std::string x;
  x.reserve(shown.size() + 14);
  x.append("function ").append(shown).append("(..) ");
  return x;
}

// How a value is named in a conversion failure.
Result<std::string> describe_value(napi_env env, napi_value value, napi_valuetype type,
                                   int depth) {
  if (depth < kMaxRenderDepth) {
    switch (type) {
      case napi_boolean: return describe_primitive(env, value, "Boolean");
      case napi_number: return describe_primitive(env, value, "Number");
      case napi_object: return describe_object(env, value, depth);
      case napi_function: return describe_function(env, value, depth);
      default: break;
    }
  }
  return std::string(value_type_name(type));
}

// The failure of converting `value` into text: the status of the failing
// string call, and a message that names the value.
Failure conversion_failure(napi_env env, napi_value value, StringRead read, int depth) {
  napi_valuetype type = napi_undefined;
  napi_status s = napi_typeof(env, value, &type);
  if (s != napi_ok) return Failure::from_call(s, std::string());

  Result<std::string> x = describe_value(env, value, type, depth);
  if (!x.ok()) return x.take_failure();

  std::string_view opening = read.during_fill ? kSecondWording : kFirstWording;
  std::string reason;
  reason.reserve(opening.size() + x.value().size() + kWordingEnd.size());
  reason.append(opening).append(x.value()).append(kWordingEnd);
  return Failure::from_call(read.status, std::move(reason));
}

Result<std::string> text_from_value_at(napi_env env, napi_value value, int depth) {
  std::string text;
  StringRead read = read_utf8(env, value, text);
  if (read.status != napi_ok) return conversion_failure(env, value, read, depth);
  return text;
}

// Up to this length an output Buffer is a copy of the converter's bytes, not
// an external Buffer over them. The runtime runs an external Buffer's
// finalizer only from an immediate, so in a synchronous loop no output is
// freed and every call writes into fresh pages; with a copy the converter's
// block goes back to malloc at once, warm for the next call, and the Buffer's
// own memory is the runtime's, freed by the garbage collector itself. Larger
// blocks are never kept for reuse by malloc (they are mapped and unmapped
// each time), so there a copy would only add to the cost and the peak. (The
// test build that injects Node-API failures sets a smaller bound, so that
// its tests reach the external path with short outputs.)
#ifndef WHATWG_COPIED_BUFFER_MAX_LENGTH
#define WHATWG_COPIED_BUFFER_MAX_LENGTH (size_t{32} << 20)
#endif
constexpr size_t kCopiedBufferMaxLength = WHATWG_COPIED_BUFFER_MAX_LENGTH;

// Frees an external Buffer's bytes when the runtime finalizes it.
void free_bytes(napi_env, void* data, void*) { std::free(data); }

// An external string's hint: the capacity of its storage, and in the top
// bit whether the collector was told of it.
constexpr uintptr_t kCountedText = ~(~uintptr_t{0} >> 1);

void* text_hint(size_t capacity, bool counted) noexcept {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(capacity) | (counted ? kCountedText : 0));
}

// Gives an external string's storage back to the process's spare blocks when
// the runtime finalizes it (the next long output takes it again, its pages
// already mapped), and tells the garbage collector that the memory is gone.
// Without that accounting the collector would see only the string's small
// header and let external text pile up.
void free_text(napi_env env, void* data, void* hint) {
  const auto bits = reinterpret_cast<uintptr_t>(hint);
  const size_t capacity = static_cast<size_t>(bits & ~kCountedText);
  whatwg::block_cache::give(data, capacity);
  int64_t ignored = 0;
  if ((bits & kCountedText) != 0) napi_adjust_external_memory(env, -static_cast<int64_t>(capacity), &ignored);
}

// From this length on, a decoded string is made external: below it the copy
// onto the JavaScript heap costs less than an external string's bookkeeping.
// It is the length from which the converter hands out text in storage of
// its own, so that a long text is never a view that needs another copy.
constexpr size_t kExternalStringMinLength = whatwg::kOwnedTextMinLength;

// Up to this length a string may be made external. The runtime refuses an
// external string longer than the longest string (2^29 - 24 units where
// pointers are 64 bits wide, 2^28 - 16 otherwise) with GenericFailure and
// then never calls the finalizer, so the storage would leak; such text takes
// the copying path, whose refusal leaves the storage with the text.
constexpr size_t kExternalStringMaxLength =
    sizeof(void*) == 8 ? (size_t{1} << 29) - 24 : (size_t{1} << 28) - 16;

// External strings are newer than the Node-API version this addon is built
// for; they are used only where the runtime provides them, which is asked
// once, at the first long string.
struct ExternalStringFunctions {
  using Latin1 = napi_status(NAPI_CDECL*)(napi_env, char*, size_t, napi_finalize, void*, napi_value*,
                                          bool*);
  using Utf16 = napi_status(NAPI_CDECL*)(napi_env, char16_t*, size_t, napi_finalize, void*,
                                         napi_value*, bool*);
  Latin1 latin1;
  Utf16 utf16;

  bool available() const noexcept { return latin1 != nullptr && utf16 != nullptr; }
};

// The major version of Node.js that runs this addon (0 where it does not
// say). Asked once: one runtime per process.
unsigned node_major(napi_env env) noexcept {
  static const unsigned major = [env] {
    const napi_node_version* version = nullptr;
    return napi_get_node_version(env, &version) == napi_ok && version != nullptr ? version->major : 0u;
  }();
  return major;
}

// Where the runtime copies a long string onto its heap about as fast as it
// makes an external one (Node.js 26), every string is a copy: an external
// string's block is freed only by a finalizer the runtime runs later, and
// counting the block as external memory makes the collector run full
// collections of the whole heap, so that in a heap holding many live
// objects the copy measured faster at every length, and in an almost empty
// one from 256 KiB up. Earlier majors take several times as long for the
// copy (1 MiB of multilingual UTF-8 decoded: 0.7 ms a call against 0.15 ms
// as an external string on Node.js 22), in a full heap as in an empty one,
// so there long text stays external.
bool copies_long_strings(napi_env env) noexcept { return node_major(env) >= 26; }

const ExternalStringFunctions& external_string_functions() noexcept {
  static const ExternalStringFunctions functions{
      reinterpret_cast<ExternalStringFunctions::Latin1>(
          runtime_function("node_api_create_external_string_latin1")),
      reinterpret_cast<ExternalStringFunctions::Utf16>(
          runtime_function("node_api_create_external_string_utf16"))};
  return functions;
}

}  // namespace

std::optional<Failure> label_from_value(napi_env env, napi_value value, LabelText& out) {
  StringRead read = read_label(env, value, out);
  if (read.status != napi_ok) return conversion_failure(env, value, read, 0);
  return std::nullopt;
}

Result<Utf16Text> utf16_text_from_value(napi_env env, napi_value value, TextLength length) {
  Utf16Text text;
  StringRead read = length.status == napi_ok ? fill_utf16(env, value, length.units, text)
                                             : StringRead{length.status, false};
  if (read.status != napi_ok) return conversion_failure(env, value, read, 0);
  return text;
}

namespace {

// Whether the memory of a typed array's buffer may be shared with another
// thread: a SharedArrayBuffer is no ArrayBuffer to the runtime. (When the
// runtime does not answer, the bytes are taken to be shared: a copy is
// always safe.)
bool may_be_shared(napi_env env, napi_value array_buffer) noexcept {
  bool plain = false;
  return napi_is_arraybuffer(env, array_buffer, &plain) != napi_ok || !plain;
}

// The view, with its bytes copied where the caller asks for that and they
// may be shared.
ByteView shared_bytes_copied(napi_env env, ByteView view, size_t length, size_t copy_shared_from,
                             napi_value array_buffer) {
  if (length != 0 && length >= copy_shared_from && may_be_shared(env, array_buffer)) view.copy_bytes();
  return view;
}

}  // namespace

Result<ByteView> byte_view_from_value(napi_env env, napi_value value, size_t copy_shared_from) {
  napi_typedarray_type type = napi_int8_array;
  size_t length = 0;
  void* data = nullptr;
  napi_value array_buffer = nullptr;
  // A Uint8Array needs no reference of its own: the call's arguments stay
  // alive until the call returns, and nothing runs JavaScript while its bytes
  // are read. Anything else takes the full sequence below, which decides the
  // failure: a value the runtime will not reference, then one that is no
  // typed array, then one of another type. The first look asks for the
  // array buffer only of a caller that may copy shared bytes, and never for
  // the offset, so the runtime makes no handle that nothing reads.
  const bool may_copy = copy_shared_from != kCopySharedNever;
  napi_status s = napi_get_typedarray_info(env, value, &type, &length, &data, may_copy ? &array_buffer : nullptr, nullptr);
  if (s == napi_ok && type == napi_uint8_array) {
    return shared_bytes_copied(env, ByteView(env, nullptr, static_cast<const uint8_t*>(data), length), length,
                               copy_shared_from, array_buffer);
  }

  napi_ref ref = nullptr;
  s = napi_create_reference(env, value, 1, &ref);
  if (s != napi_ok) return Failure::from_call(s, "Failed to create reference from TypedArray");
  size_t byte_offset = 0;
  s = napi_get_typedarray_info(env, value, &type, &length, &data, &array_buffer, &byte_offset);
  if (s != napi_ok) {
    napi_delete_reference(env, ref);
    return Failure::from_call(s, "Get TypedArray info failed");
  }
  if (type != napi_uint8_array) {
    napi_delete_reference(env, ref);
    std::string reason = "Expected Uint8Array, got ";
    reason.append(typed_array_type_name(type)).append("Array");
    return Failure(Status::InvalidArg, std::move(reason));
  }
  // Only an injected or a future runtime gets here: a Uint8Array the first
  // look did not see. Hold it as the reference says.
  return shared_bytes_copied(env, ByteView(env, ref, static_cast<const uint8_t*>(data), length), length,
                             copy_shared_from, array_buffer);
}

void ByteView::release() noexcept {
  if (ref_ == nullptr) return;
  napi_ref ref = std::exchange(ref_, nullptr);
  uint32_t count = 0;
  napi_status s = napi_reference_unref(env_, ref, &count);
  if (s != napi_ok) {
    throw_error(env_, Failure::from_call(s, "Failed to unref ArrayBuffer reference in drop"));
  }
  s = napi_delete_reference(env_, ref);
  if (s != napi_ok) {
    throw_error(env_, Failure::from_call(s, "Failed to delete ArrayBuffer reference in drop"));
  }
}

Result<napi_value> buffer_from_bytes(napi_env env, whatwg::Bytes bytes) {
  napi_value result = nullptr;
  napi_status s = napi_ok;
  const size_t length = bytes.size();
  if (length == 0) {
    s = napi_create_buffer(env, 0, nullptr, &result);
  } else if (!bytes.owned() || length <= kCopiedBufferMaxLength) {
    // A view, or an output of up to 32 MiB: copied (see above).
    s = napi_create_buffer_copy(env, length, bytes.data(), nullptr, &result);
  } else {
    uint8_t* data = bytes.release();
    s = napi_create_external_buffer(env, length, data, free_bytes, nullptr, &result);
    if (s == napi_no_external_buffers_allowed) {
      s = napi_create_buffer_copy(env, length, data, nullptr, &result);
      std::free(data);
    } else if (s == napi_invalid_arg || (s == napi_pending_exception && result == nullptr)) {
      // Refused before it took the bytes: while checking its arguments, or
      // at its entry because an exception is pending or the environment can
      // no longer run JavaScript (a worker being terminated). Such a refusal
      // leaves no Buffer behind.
      std::free(data);
    }
    // Any other failure comes after the runtime took the bytes: when it
    // cannot make the Buffer (one too large, for instance) it still calls
    // free_bytes itself, so freeing them here would free them twice.
  }
  if (s != napi_ok) return Failure::from_call(s, "Failed to create napi buffer");
  return result;
}

napi_value buffer_from_ascii(napi_env env, std::u16string_view units, std::string_view label) {
  if (units.size() > kCopiedBufferMaxLength || !transcode::looks_ascii(units) ||
      !transcode::encodes_ascii_unchanged(label)) {
    return nullptr;
  }
  void* data = nullptr;
  napi_value buffer = nullptr;
  if (napi_create_buffer(env, units.size(), &data, &buffer) != napi_ok) return nullptr;
  return transcode::encode_ascii(units, static_cast<uint8_t*>(data)) ? buffer : nullptr;
}

Result<napi_value> buffer_from_utf8(napi_env env, std::u16string_view units) {
  // Short text is encoded first, into a block on the stack, whose result
  // gives the length. Text of up to kOnePassUtf8MaxUnits units is encoded
  // the same way into the thread's output block, then copied into the
  // Buffer: copying bytes that are still in the cache costs less than the
  // count, a second pass over the text. Longer text (or text for which the
  // block cannot grow) is counted, then encoded in place.
  const size_t n = units.size();
  if (n > transcode::kShortUtf8Units && n <= kOnePassUtf8MaxUnits) {
    if (uint8_t* block = output_block(transcode::utf8_block_room(n))) {
      const size_t length = transcode::encode_utf8_block(units, block);
      napi_value buffer = nullptr;
      napi_status s = napi_create_buffer_copy(env, length, block, nullptr, &buffer);
      if (s != napi_ok) return Failure::from_call(s, "Failed to create napi buffer");
      return buffer;
    }
  }
  uint8_t block[transcode::kShortUtf8Room];
  const bool short_text = n <= transcode::kShortUtf8Units;
  const size_t length = short_text ? transcode::encode_utf8_block(units, block) : transcode::utf8_length(units);
  void* data = nullptr;
  napi_value buffer = nullptr;
  napi_status s = napi_create_buffer(env, length, &data, &buffer);
  if (s != napi_ok) return Failure::from_call(s, "Failed to create napi buffer");
  if (length == 0) return buffer;
  if (short_text) {
    std::memcpy(data, block, length);
  } else {
    transcode::encode_utf8_into(units, static_cast<uint8_t*>(data));
  }
  return buffer;
}

namespace {

// From this length on, ASCII text is read as Latin-1 where measuring its
// UTF-8 is cheap: below it, the two more calls into the runtime cost more
// than reading twice the bytes.
constexpr size_t kLatin1ReadMinUnits = 16384;

bool utf8_length_is_cheap(napi_env env) noexcept { return node_major(env) >= 26; }

}  // namespace

bool reads_ascii_as_latin1(napi_env env, size_t units) noexcept {
  return units > kScratchMaxUnits || (units >= kLatin1ReadMinUnits && utf8_length_is_cheap(env));
}

std::optional<napi_value> encode_ascii_as_latin1(napi_env env, napi_value text, size_t length,
                                                 napi_value label_value) {
  // A look at the start first, so that text that is not ASCII there is not
  // measured in full before the general path reads it.
  char16_t start[33];
  size_t written = 0;
  if (napi_get_value_string_utf16(env, text, start, std::size(start), &written) != napi_ok ||
      !transcode::looks_ascii(std::u16string_view(start, written))) {
    return std::nullopt;
  }
  size_t utf8_length = 0;
  if (napi_get_value_string_utf8(env, text, nullptr, 0, &utf8_length) != napi_ok || utf8_length != length) {
    return std::nullopt;
  }
  LabelText label;
  if (std::optional<Failure> failure = label_from_value(env, label_value, label)) {
    return fail(env, std::move(*failure));
  }
  if (!transcode::encodes_ascii_unchanged(label.view())) return std::nullopt;
  // The text goes straight into a Buffer of its length. The runtime ends
  // what it writes with a NUL, so the fill stops one character short, and
  // the last character is read on its own: as an element of the string's
  // wrapper object, an own property that no script can intercept.
  void* data = nullptr;
  napi_value buffer = nullptr;
  if (napi_create_buffer(env, length, &data, &buffer) != napi_ok) return std::nullopt;
  char* bytes = static_cast<char*>(data);
  napi_value wrapper = nullptr;
  napi_value last = nullptr;
  char tail[2];
  size_t tail_written = 0;
  if (napi_get_value_string_latin1(env, text, bytes, length, &written) != napi_ok || written != length - 1 ||
      napi_coerce_to_object(env, text, &wrapper) != napi_ok ||
      napi_get_element(env, wrapper, static_cast<uint32_t>(length - 1), &last) != napi_ok ||
      napi_get_value_string_latin1(env, last, tail, sizeof tail, &tail_written) != napi_ok ||
      tail_written != 1 || static_cast<unsigned char>(tail[0]) >= 0x80) {
    return std::nullopt;
  }
  bytes[length - 1] = tail[0];
  return buffer;
}

Result<napi_value> string_from_text(napi_env env, whatwg::Text text) {
  static constexpr char kEmpty[] = "";
  napi_value result = nullptr;
  napi_status s;
  const size_t length = text.length();
  if (length >= kExternalStringMinLength && length <= kExternalStringMaxLength && !copies_long_strings(env) &&
      external_string_functions().available()) {
    // A long string keeps the text's own storage instead of a copy on the
    // JavaScript heap; text that views the caller's bytes is copied once.
    whatwg::Block block = std::move(text.block);
    if (!block.owned()) {
      whatwg::Block copy = whatwg::Block::allocate(block.size());
      std::memcpy(copy.mutable_data(), block.data(), block.size());
      block = std::move(copy);
    }
    // The block is not cut down to the text: giving pages back costs a
    // call into the kernel and fresh page faults on the next call. So the
    // collector is told of all the block holds, which for a spare block
    // taken again can be up to four times the text, pages already touched.
    const size_t size = block.capacity();
    void* data = block.release();
    // The finalizer gives back as much as was counted here: nothing where the
    // runtime refused the count (V8 aborts when more is given back than was
    // ever counted).
    int64_t ignored = 0;
    const bool counted = napi_adjust_external_memory(env, static_cast<int64_t>(size), &ignored) == napi_ok;
    void* hint = text_hint(size, counted);
    bool copied = false;
    const ExternalStringFunctions& external = external_string_functions();
    s = text.form == whatwg::TextForm::Latin1
            ? external.latin1(env, static_cast<char*>(data), length, free_text, hint, &result, &copied)
            : external.utf16(env, static_cast<char16_t*>(data), length, free_text, hint, &result,
                             &copied);
    // The finalizer owns the storage once the call has accepted it (it has
    // already run when the runtime chose to copy); a refusal hands it back.
    if (s == napi_invalid_arg) free_text(env, data, hint);
  } else if (text.form == whatwg::TextForm::Latin1) {
    const char* data = length == 0 ? kEmpty : reinterpret_cast<const char*>(text.block.data());
    s = napi_create_string_latin1(env, data, length, &result);
  } else {
    const char16_t* data =
        length == 0 ? u"" : reinterpret_cast<const char16_t*>(text.block.data());
    s = napi_create_string_utf16(env, data, length, &result);
  }
  if (s != napi_ok) {
    return Failure::from_call(s, "Failed to convert native string into JavaScript string");
  }
  return result;
}

}  // namespace boundary
