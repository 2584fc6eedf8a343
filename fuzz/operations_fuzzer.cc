// Fuzz target: the three operations (transcode::decode, encode and
// encode_with_buffer) with labels taken from the input.
//
// Input: one byte that picks the operation, one or two labels (see
// make_label), then the bytes or text (two bytes a UTF-16 unit) to convert.
// Each operation's outcome is checked against the reference codecs: the
// encoding each label names, BOM sniffing, the text or bytes, and the
// failure and its reason; encode_with_buffer's also against the
// converter's own decode then encode.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/common.h"
#include "fuzz/reference.h"
#include "transcode/operations.h"

namespace {

using fuzz::EncodingId;

char toggle_case(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// A label from the input: a real label or encoding name with its letters'
// case changed and ASCII whitespace around it, sometimes with a character
// that only looks like whitespace or a letter (and so must not match), or
// arbitrary bytes.
//
// Layout: a mode byte (bits 0-1: a label, an encoding name, raw bytes or a
// label with one byte replaced; bit 2: a near miss goes in front rather than
// behind), what the mode needs, two bytes of case flips, and a byte for
// what goes around (bits 0-1 and 2-3: how many whitespace bytes before and
// after, each picked by a further byte; bit 4: add a near miss; bits 5-7:
// which).
std::string make_label(fuzz::Input& in) {
  static const char kWhitespace[] = {'\t', '\n', '\f', '\r', ' '};
  // Near misses: vertical tab, NUL, NBSP in Latin-1 and UTF-8, U+3000 and
  // the Kelvin sign (which some case folding turns into "k") in UTF-8,
  // dotless and dotted I (Turkish case folding).
  static constexpr std::string_view kNearMiss[] = {"\v",           {"\0", 1},      "\xA0",     "\xC2\xA0",
                                                   "\xE3\x80\x80", "\xE2\x84\xAA", "\xC4\xB1", "\xC4\xB0"};
  uint8_t mode = in.byte();
  std::string base;
  switch (mode & 3) {
    case 0: {
      whatwg::LabelTable table = whatwg::all_labels();
      base = std::string(table.entries[in.u16() % table.size].label);
      break;
    }
    case 1:
      base = std::string(whatwg::encoding_of(static_cast<EncodingId>(in.byte() % whatwg::kEncodingCount)).name);
      break;
    case 2: {
      std::string_view raw = in.take(in.byte() % 24);
      return std::string(raw);
    }
    case 3: {
      whatwg::LabelTable table = whatwg::all_labels();
      base = std::string(table.entries[in.u16() % table.size].label);
      uint8_t at = in.byte();
      if (!base.empty()) base[at % base.size()] = static_cast<char>(in.byte());
      break;
    }
  }
  uint16_t flips = in.u16();
  for (size_t i = 0; i < base.size(); ++i) {
    if ((flips >> (i % 16)) & 1) base[i] = toggle_case(base[i]);
  }
  uint8_t around = in.byte();
  std::string label;
  for (int i = 0; i < (around & 3); ++i) label += kWhitespace[in.byte() % 5];
  label += base;
  for (int i = 0; i < ((around >> 2) & 3); ++i) label += kWhitespace[in.byte() % 5];
  if (around & 0x10) {
    std::string_view miss = kNearMiss[(around >> 5) & 7];
    if (mode & 4) {
      label.insert(0, miss);
    } else {
      label += miss;
    }
  }
  return label;
}

// Checks that a label resolves as the reference lookup says, and returns it.
std::optional<EncodingId> resolve(const std::string& label) {
  std::optional<EncodingId> ref = reference::get_encoding(label);
  const whatwg::Encoding* e = whatwg::get_encoding(label);
  FUZZ_CHECK((e == nullptr) == !ref.has_value() && (e == nullptr || e->id == *ref),
             "label " + fuzz::hex(label) + ": converter says " + (e ? std::string(e->name) : "none") +
                 ", reference says " + (ref ? std::string(fuzz::name_of(*ref)) : "none"));
  return ref;
}

template <class T>
const std::string* failure(const transcode::Outcome<T>& outcome) {
  const auto* error = std::get_if<transcode::OperationError>(&outcome);
  return error ? &error->reason : nullptr;
}

template <class Describe>
void check_failure(const std::string* reason, const std::string& expected, const Describe& what) {
  FUZZ_CHECK(reason != nullptr && *reason == expected,
             what() + ": expected the failure '" + fuzz::hex(expected) + "', got " +
                 (reason ? "'" + fuzz::hex(*reason) + "'" : std::string("success")));
}

// The reference's decoding with BOM sniffing.
reference::Decoded reference_decode(EncodingId fallback, const uint8_t* bytes, size_t n) {
  reference::Bom bom = reference::bom_sniff(bytes, n);
  return reference::decode_without_bom(bom.encoding.value_or(fallback), bytes + bom.length, n - bom.length);
}

void check_decode_operation(fuzz::Input& in) {
  std::string label = make_label(in);
  const uint8_t* bytes = in.rest();
  size_t n = in.rest_size();
  auto what = [&] { return "decode(" + fuzz::hex(bytes, n) + ", label " + fuzz::hex(label) + ")"; };
  std::optional<EncodingId> id = resolve(label);
  transcode::Outcome<whatwg::Text> out = transcode::decode({n ? bytes : nullptr, n}, label);
  if (!id) return check_failure(failure(out), "Unsupported encoding label: " + label, what);

  reference::Decoded expected = reference_decode(*id, bytes, n);
  if (expected.malformed) {
    return check_failure(failure(out), "Decoding from " + label + " to UTF-8 had unmappable characters", what);
  }
  FUZZ_CHECK(failure(out) == nullptr, what() + ": failed with '" + *failure(out) + "'");
  const whatwg::Text& text = std::get<whatwg::Text>(out);
  std::u32string got = fuzz::code_points(text.view());
  FUZZ_CHECK(got == expected.text, what() + ":\n  got      " + fuzz::show(got) + "\n  expected " + fuzz::show(expected.text));
  FUZZ_CHECK(!fuzz::has_lone_surrogate(got), what() + ": lone surrogate");
  if (!text.block.owned() && text.length() > 0) {
    // A view (Latin-1 for ASCII, UTF-16 for short UTF-16LE) lies within the input.
    FUZZ_CHECK(text.block.data() >= bytes && text.block.data() + text.block.size() <= bytes + n,
               what() + ": the text is a view of something other than the input");
  }
}

void check_encode_operation(fuzz::Input& in) {
  std::string label = make_label(in);
  std::u16string units;
  while (in.rest_size() >= 2) units += static_cast<char16_t>(in.u16());
  auto what = [&] { return "encode(" + fuzz::show(units) + ", label " + fuzz::hex(label) + ")"; };
  std::optional<EncodingId> id = resolve(label);
  transcode::Outcome<whatwg::Bytes> out = transcode::encode(units, label);
  if (!id) return check_failure(failure(out), "Unsupported encoding label: " + label, what);

  EncodingId output = reference::output_encoding(*id);
  reference::Encoded expected = reference::encode_html(output, reference::scalar_values(units));
  if (expected.unmappable) {
    return check_failure(failure(out), "Encoding UTF-8 to " + label + " had unmappable characters", what);
  }
  FUZZ_CHECK(failure(out) == nullptr, what() + ": failed with '" + *failure(out) + "'");
  const whatwg::Bytes& bytes = std::get<whatwg::Bytes>(out);
  FUZZ_CHECK(bytes.owned(), what() + ": the bytes are not newly allocated");
  FUZZ_CHECK(fuzz::bytes_of(bytes) == expected.bytes,
             what() + ":\n  got      " + fuzz::hex(fuzz::bytes_of(bytes)) + "\n  expected " + fuzz::hex(expected.bytes));
}

void check_encode_with_buffer_operation(fuzz::Input& in) {
  std::string from = make_label(in);
  std::string to = make_label(in);
  const uint8_t* bytes = in.rest();
  size_t n = in.rest_size();
  auto what = [&] {
    return "encode_with_buffer(" + fuzz::hex(bytes, n) + ", from " + fuzz::hex(from) + ", to " + fuzz::hex(to) + ")";
  };
  std::optional<EncodingId> from_id = resolve(from);
  std::optional<EncodingId> to_id = resolve(to);
  transcode::Outcome<whatwg::Bytes> out = transcode::encode_with_buffer({n ? bytes : nullptr, n}, from, to);
  if (!from_id) return check_failure(failure(out), "Unsupported encoding label: " + from, what);
  if (!to_id) return check_failure(failure(out), "Unsupported encoding label: " + to, what);

  reference::Encoded expected;
  if (*from_id == *to_id) {
    // The same encoding on both sides: the bytes as they are.
    expected.bytes.assign(bytes, bytes + n);
  } else {
    EncodingId output = reference::output_encoding(*to_id);
    expected = reference::encode_html(output, reference_decode(*from_id, bytes, n).text);
  }
  if (expected.unmappable) {
    return check_failure(failure(out), "Encoding from " + from + " to " + to + " had unmappable characters", what);
  }
  FUZZ_CHECK(failure(out) == nullptr, what() + ": failed with '" + *failure(out) + "'");
  const whatwg::Bytes& result = std::get<whatwg::Bytes>(out);
  FUZZ_CHECK(fuzz::bytes_of(result) == expected.bytes,
             what() + ":\n  got      " + fuzz::hex(fuzz::bytes_of(result)) + "\n  expected " + fuzz::hex(expected.bytes));
  if (!result.owned() && result.size() > 0) {
    FUZZ_CHECK(result.data() >= bytes && result.data() + result.size() <= bytes + n,
               what() + ": the bytes are a view of something other than the input");
  }
  // The one-pass conversions (UTF-8 into most encodings, most encodings into
  // UTF-8) against the converter's own two steps, decode then encode, which
  // they stand in for.
  if (*from_id != *to_id) {
    const whatwg::Encoding& from_encoding = whatwg::encoding_of(*from_id);
    whatwg::DecodedWithBom text = whatwg::decode(from_encoding, bytes, n, whatwg::DecodeErrors::Replacement);
    whatwg::Encoded two_step =
        whatwg::encode(whatwg::encoding_of(*to_id), text.decoded.text.view(), whatwg::EncodeErrors::Fatal);
    FUZZ_CHECK(!two_step.unmappable && fuzz::bytes_of(two_step.bytes) == fuzz::bytes_of(result),
               what() + ": differs from decoding then encoding:\n  got      " + fuzz::hex(fuzz::bytes_of(result)) +
                   "\n  two steps " + (two_step.unmappable ? std::string("unmappable")
                                                             : fuzz::hex(fuzz::bytes_of(two_step.bytes))));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  switch (in.byte() % 3) {
    case 0: check_decode_operation(in); break;
    case 1: check_encode_operation(in); break;
    case 2: check_encode_with_buffer_operation(in); break;
  }
  return 0;
}
