// The WHATWG Encoding Standard converter: encodings and labels, decoding with
// BOM sniffing, and encoding into an output encoding.
// https://encoding.spec.whatwg.org/
//
// No Node-API in here: text crosses this interface as Latin-1 or UTF-16 code
// units and bytes, in buffers the converter allocates with malloc so that a
// caller can hand them on (for example to an external JavaScript Buffer) and
// free them later with free().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/bom.h"  // bom_sniff and the other rules about byte order marks
#include "encoding/encoding_ids.h"  // EncodingId, kEncodingCount: generated from the label data
#include "encoding/text.h"

namespace whatwg {

// One immutable descriptor per encoding, alive for the whole process. All
// labels of an encoding resolve to the same descriptor, so pointer equality
// is encoding equality.
struct Encoding {
  EncodingId id;
  std::string_view name;  // the standard's name, e.g. "Shift_JIS"
};

const Encoding& encoding_of(EncodingId id) noexcept;

// https://encoding.spec.whatwg.org/#concept-encoding-get
// Trims ASCII whitespace (TAB, LF, FF, CR, SPACE), folds A-Z only, and looks
// the rest up in the label table. Allocates nothing. Null when no encoding has
// that label.
const Encoding* get_encoding(std::string_view label) noexcept;

// https://encoding.spec.whatwg.org/#get-an-output-encoding
const Encoding& get_output_encoding(const Encoding& encoding) noexcept;

// The 228 labels, sorted, each with its encoding (for listings and tests).
struct Label {
  std::string_view label;
  EncodingId encoding;
};
struct LabelTable {
  const Label* entries;
  size_t size;
};
LabelTable all_labels() noexcept;

// What the decoder does with a malformed byte sequence: `Fatal` stops at the
// first one (the text is then incomplete and only `malformed` matters),
// `Replacement` writes U+FFFD and goes on.
enum class DecodeErrors : uint8_t { Fatal, Replacement };

struct Decoded {
  Text text;
  bool malformed = false;
};

// From this length on, decoded text is always in storage of its own, never a
// view of the input: a caller keeps long text in storage of its own anyway
// (the addon hands such a block to an external string), and copying ASCII
// input while checking it costs one pass where a check and a later copy cost
// two.
inline constexpr size_t kOwnedTextMinLength = 64 * 1024;

// Storage a caller lends to the decode of a short input, so that its text
// needs no allocation of its own: text decoded from at most
// kStackTextMaxLength bytes (every decoder writes at most a unit a byte) is
// written here, and comes back as a view of the stack text, valid for as long as
// the stack text is neither gone nor lent again. A caller that copies the text at
// once (into a runtime string, say) keeps the stack text on its stack. Text
// decoded with a stack text is never a view of the input; up to
// kReadOnceMaxLength bytes, each byte of the input is read once, so input
// that another thread writes meanwhile still decodes into valid text (the
// vector kernels of the UTF-8 decoder, which longer input reaches, do not
// promise that).
inline constexpr size_t kStackTextMaxLength = 1024;
inline constexpr size_t kReadOnceMaxLength = 127;
struct StackText {
  alignas(16) char16_t units[kStackTextMaxLength];
};

// Decodes the whole of `bytes` in `encoding`, without BOM handling, finishing
// the stream at the end. Without a stack text, input shorter than
// kOwnedTextMinLength may come back as a view of itself: Latin-1 when it is ASCII and the decoder maps ASCII
// bytes to themselves, UTF-16 when it is UTF-16LE without surrogates (on a
// little-endian machine, at an even address). Otherwise the text is newly
// allocated Latin-1 or UTF-16, or with a stack text, short text in the stack text.
Decoded decode_without_bom(const Encoding& encoding, const uint8_t* bytes, size_t length,
                           DecodeErrors errors, StackText* stack_text = nullptr);

// https://encoding.spec.whatwg.org/#decode
// BOM sniffing first: a mark overrides `fallback` and is skipped. With a
// stack text, short input is decoded into it (see StackText).
struct DecodedWithBom {
  Decoded decoded;
  const Encoding* used;
};
DecodedWithBom decode(const Encoding& fallback, const uint8_t* bytes, size_t length,
                      DecodeErrors errors, StackText* stack_text = nullptr);

// What the encoder does with a code point the output encoding cannot
// represent: `Fatal` stops at the first one (the bytes are then incomplete
// and only `unmappable` matters), `Html` writes a numeric character reference
// and goes on.
enum class EncodeErrors : uint8_t { Fatal, Html };

struct Encoded {
  Bytes bytes;
  const Encoding* output = nullptr;  // the output encoding that was used
  bool unmappable = false;
};

// https://encoding.spec.whatwg.org/#encode
// Encodes the whole text into get_output_encoding(encoding), finishing the
// stream at the end (ISO-2022-JP returns to ASCII). Lone surrogates in UTF-16
// input are encoded as U+FFFD. When the text is Latin-1 and ASCII only and
// the output encoding writes it unchanged, the result may be a view of the
// text's own bytes.
Encoded encode(const Encoding& encoding, TextView text, EncodeErrors errors);

// Whether encode in `encoding` writes every ASCII code point as its own byte
// (so that the bytes of ASCII text are the text's units narrowed): true for
// every encoding whose output encoding is not ISO-2022-JP.
bool encodes_ascii_unchanged(const Encoding& encoding) noexcept;

// Whether encode in `encoding` writes UTF-8 (its output encoding is UTF-8).
bool encodes_utf8(const Encoding& encoding) noexcept;

// UTF-16 text into UTF-8 in two steps, for output memory of the exact
// length: the length of its UTF-8 form (lone surrogates as U+FFFD), then
// that form, written into `out` with nothing past that length.
size_t utf8_length_of(const char16_t* text, size_t units) noexcept;
size_t encode_utf8_into(const char16_t* text, size_t units, uint8_t* out) noexcept;
// Or in one step, into a block of utf8_block_room(units) bytes (three a
// unit, and four the encoder may write past the end); returns the length of
// the UTF-8 form. Short text, of up to kShortUtf8Units units, fits a block
// of kShortUtf8Room bytes.
constexpr size_t utf8_block_room(size_t units) noexcept { return units * 3 + 4; }
size_t encode_utf8_block(const char16_t* text, size_t units, uint8_t* block) noexcept;
inline constexpr size_t kShortUtf8Units = 64;
inline constexpr size_t kShortUtf8Room = utf8_block_room(kShortUtf8Units);
inline size_t encode_short_utf8(const char16_t* text, size_t units, uint8_t* block) noexcept {
  return encode_utf8_block(text, units, block);
}

// Converts `bytes` from `from` into get_output_encoding(to) in one pass,
// without text of the size of the input in between, where the converter has
// such a pass: single-byte input and East Asian input other than ISO-2022-JP,
// without a byte order mark, into UTF-8 output. Malformed input becomes
// U+FFFD, as in decode with DecodeErrors::Replacement followed by encode.
// Returns false, leaving `out` alone, where there is none. The result may be
// a view of `bytes` (ASCII input), which a caller copies; and the
// single-byte pass reads the ASCII between other bytes twice (to find it,
// then to copy it). Input that another thread may write is copied first.
bool convert_directly(const Encoding& from, const Encoding& to, const uint8_t* bytes, size_t length, Bytes& out);

// Converts UTF-8 `bytes` into get_output_encoding(to) in one pass, without
// text in between, where the converter has such a pass: into the East Asian
// encodings but ISO-2022-JP, and into the single-byte ones. A UTF-8 byte
// order mark is skipped; with a UTF-16 one there is no such pass. The
// result is what decode with DecodeErrors::Replacement, then encode with
// EncodeErrors::Fatal give: `unmappable` set (and the bytes incomplete) when
// the encoder meets a code point it has no bytes for, malformed input
// included where U+FFFD is one. Returns false, leaving `out` alone, where
// there is none. The bytes may be a view of `bytes` (ASCII input).
bool convert_from_utf8(const Encoding& to, const uint8_t* bytes, size_t length, Encoded& out);

}  // namespace whatwg
