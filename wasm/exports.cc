// The WebAssembly module's exports: the converter behind plain C functions
// over linear memory, for the JavaScript glue in wasm/bindings.js. The functions of the stateful
// module are in wasm/stream.cc.
//
// The glue copies a call's inputs into memory it took with wt_alloc, calls
// one function, and reads the outcome from the block wt_outcome() points
// at: the address and length of the output (bytes, or text in `form`), or a
// failure's reason as UTF-8. The output stays valid until wt_release() or
// the next call; it may be a view of the call's own input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "encoding/codecs/single_byte.h"
#include "encoding/converter.h"
#include "encoding/streaming.h"
#include "transcode/operations.h"
#include "wasm/east_asian_simd.h"
#include "wasm/outcome.h"
#include "wasm/single_byte_simd.h"

namespace wasm_module {

Outcome outcome;
whatwg::Block held;
std::string reason;
// Whether the host makes strings from Latin-1 bytes (Node.js does); a
// browser takes UTF-16 or ASCII only.
bool latin1_host = false;

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void set_bytes(whatwg::Bytes bytes) {
  outcome = {kOk, address(bytes.data()), static_cast<uint32_t>(bytes.size()), 0, 0, 0};
  held = std::move(bytes);
}

void set_failure(std::string text) {
  reason = std::move(text);
  outcome = {kFailed, address(reason.data()), static_cast<uint32_t>(reason.size()), 0, 0, 0};
}

// Text for the glue: Latin-1 as it is where the host takes it, else ASCII
// as it is and anything else as UTF-16: a host turns either into a string
// in one call.
void set_text(whatwg::Text text) {
  if (text.form == whatwg::TextForm::Latin1 && !latin1_host) {
    const uint8_t* p = text.block.data();
    const size_t n = text.block.size();
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= p[i];
    if (any >= 0x80) {
      whatwg::Block wide = whatwg::Block::allocate(n * sizeof(char16_t));
      char16_t* units = reinterpret_cast<char16_t*>(wide.mutable_data());
      for (size_t i = 0; i < n; ++i) units[i] = p[i];
      text = whatwg::Text{whatwg::TextForm::Utf16, std::move(wide)};
    }
  }
  outcome = {kOk, address(text.block.data()), static_cast<uint32_t>(text.block.size()),
             text.form == whatwg::TextForm::Utf16 ? 1u : 0u, 0, 0};
  held = std::move(text.block);
}

void set_numbers(Status status, double number, double extra) { outcome = {status, 0, 0, 0, number, extra}; }

}  // namespace wasm_module

namespace {

using namespace wasm_module;

std::string_view label_of(const char* p, size_t n) { return std::string_view(p, n); }

template <class T, class Deliver>
void deliver(transcode::Outcome<T> result, Deliver&& on_value) {
  if (auto* error = std::get_if<transcode::OperationError>(&result)) {
    set_failure(std::move(error->reason));
  } else {
    on_value(std::move(std::get<T>(result)));
  }
}

bool starts_with_utf8_bom(const uint8_t* p, size_t n) {
  return n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// Inputs from this length on take the vector loops of wasm/ where there are
// some for their encoding; shorter ones the converter, whose results may
// be views of the input.
constexpr size_t kVectorMinimum = 64;

// The East Asian encoders' loops of wasm/ take text from this length on:
// their maps are made on the first such text of each encoding.
constexpr size_t kEastAsianMinimum = 4096;

// The single-byte encoding a label names, or null.
const whatwg::tables::SingleByteIndex* single_byte_named(std::string_view name, bool output) {
  const whatwg::Encoding* encoding = whatwg::get_encoding(name);
  if (encoding == nullptr) return nullptr;
  const whatwg::EncodingId id = output ? whatwg::get_output_encoding(*encoding).id : encoding->id;
  return whatwg::is_single_byte(id) ? &whatwg::single_byte_index(id) : nullptr;
}

// The output encoding a label names, if it has an East Asian loop here.
const whatwg::Encoding* east_asian_output(std::string_view name) {
  const whatwg::Encoding* encoding = whatwg::get_encoding(name);
  if (encoding == nullptr) return nullptr;
  const whatwg::Encoding& output = whatwg::get_output_encoding(*encoding);
  return has_east_asian_simd(output.id) ? &output : nullptr;
}

}  // namespace

WT_EXPORT(wt_alloc) void* wt_alloc(size_t n) { return std::malloc(n == 0 ? 1 : n); }
WT_EXPORT(wt_free) void wt_free(void* p) { std::free(p); }
WT_EXPORT(wt_outcome) Outcome* wt_outcome() { return &outcome; }
WT_EXPORT(wt_latin1_host) void wt_latin1_host(uint32_t yes) { latin1_host = yes != 0; }
WT_EXPORT(wt_release) void wt_release() {
  held = whatwg::Block();
  reason.clear();
}

// encode(text, label), with the text as UTF-8 (what the host's own encoder
// writes in one call; lone surrogates already U+FFFD). Most encodings take
// it in one pass; the rest, text that starts with U+FEFF (which that pass
// would take for a byte order mark) and text with unmappable characters go
// through UTF-16, as the native module takes them.
WT_EXPORT(wt_encode) void wt_encode(const uint8_t* text, size_t length, const char* label, size_t label_length) {
  const std::string_view name = label_of(label, label_length);
  const whatwg::Encoding* encoding = whatwg::get_encoding(name);
  if (encoding == nullptr) {
    deliver(transcode::encode(std::u16string_view(), name), [](whatwg::Bytes) {});
    return;
  }
  if (whatwg::encodes_utf8(*encoding)) {
    set_bytes(whatwg::Bytes::view(text, length));
    return;
  }
  if (!starts_with_utf8_bom(text, length)) {
    whatwg::Encoded direct;
    if (whatwg::convert_from_utf8(*encoding, text, length, direct)) {
      // A failure takes the UTF-16 way too, which words it.
      if (!direct.unmappable) {
        set_bytes(std::move(direct.bytes));
        return;
      }
    }
  }
  whatwg::Decoded units = whatwg::decode_without_bom(whatwg::encoding_of(whatwg::EncodingId::Utf8), text, length,
                                                     whatwg::DecodeErrors::Replacement);
  whatwg::Block wide;
  const char16_t* data = u"";
  size_t count = units.text.length();
  if (units.text.form == whatwg::TextForm::Latin1) {
    wide = whatwg::Block::allocate(count * sizeof(char16_t));
    char16_t* out = reinterpret_cast<char16_t*>(wide.mutable_data());
    for (size_t i = 0; i < count; ++i) out[i] = units.text.block.data()[i];
    data = out;
  } else if (count != 0) {
    data = reinterpret_cast<const char16_t*>(units.text.block.data());
  }
  deliver(transcode::encode(std::u16string_view(data, count), name),
          [](whatwg::Bytes bytes) { set_bytes(std::move(bytes)); });
}

WT_EXPORT(wt_decode) void wt_decode(const uint8_t* bytes, size_t length, const char* label, size_t label_length) {
  if (length >= kVectorMinimum && whatwg::bom_sniff(bytes, length).encoding == nullptr) {
    if (const auto* index = single_byte_named(label_of(label, label_length), false)) {
      // A byte without a code point goes to the converter, which fails it.
      if (whatwg::Text text; decode_single_byte_simd(*index, bytes, length, text)) {
        set_text(std::move(text));
        return;
      }
    }
  }
  deliver(transcode::decode({length == 0 ? nullptr : bytes, length}, label_of(label, label_length)),
          [](whatwg::Text text) { set_text(std::move(text)); });
}

WT_EXPORT(wt_encode_with_buffer)
void wt_encode_with_buffer(const uint8_t* bytes, size_t length, const char* from, size_t from_length, const char* to,
                           size_t to_length) {
  deliver(transcode::encode_with_buffer({length == 0 ? nullptr : bytes, length}, label_of(from, from_length),
                                        label_of(to, to_length)),
          [](whatwg::Bytes out) { set_bytes(std::move(out)); });
}

// The number of encodings and the name of each, by number.
WT_EXPORT(wt_encoding_count) size_t wt_encoding_count() { return whatwg::kEncodingCount; }
WT_EXPORT(wt_encoding_name) void wt_encoding_name(uint32_t id) {
  const std::string_view name = whatwg::encoding_of(static_cast<whatwg::EncodingId>(id)).name;
  outcome = {kOk, address(name.data()), static_cast<uint32_t>(name.size()), 0, 0, 0};
}

// Whether the label names an encoding whose output is UTF-8.
WT_EXPORT(wt_encodes_utf8) uint32_t wt_encodes_utf8(const char* label, size_t label_length) {
  return transcode::encodes_utf8(label_of(label, label_length)) ? 1 : 0;
}

// From how many UTF-16 units on wt_encode_utf16 takes vector loops of this
// module for the label's encoding (UINT32_MAX where it has none).
WT_EXPORT(wt_vector_units) uint32_t wt_vector_units(const char* label, size_t label_length) {
  const std::string_view name = label_of(label, label_length);
  if (single_byte_named(name, true) != nullptr) return kVectorMinimum;
  if (east_asian_output(name) != nullptr) return kEastAsianMinimum;
  return UINT32_MAX;
}

// encode(text, label) with the text as UTF-16, as the runtime holds it.
WT_EXPORT(wt_encode_utf16)
void wt_encode_utf16(const char16_t* text, size_t units, const char* label, size_t label_length) {
  if (units >= kVectorMinimum) {
    if (const auto* index = single_byte_named(label_of(label, label_length), true)) {
      // A unit without a byte goes to the converter, which fails it.
      if (whatwg::Bytes bytes; encode_single_byte_simd(*index, text, units, bytes)) {
        set_bytes(std::move(bytes));
        return;
      }
    }
  }
  if (units >= kEastAsianMinimum) {
    if (const whatwg::Encoding* output = east_asian_output(label_of(label, label_length))) {
      if (whatwg::Bytes bytes; encode_east_asian_simd(output->id, text, units, bytes)) {
        set_bytes(std::move(bytes));
        return;
      }
    }
  }
  deliver(transcode::encode(std::u16string_view(units == 0 ? u"" : text, units), label_of(label, label_length)),
          [](whatwg::Bytes bytes) { set_bytes(std::move(bytes)); });
}
