// The stateful module's functions (TextDecoder, the encoders, transcoding
// streams, encoding detection, the HTML prescan) as exports of the WebAssembly module, with the same numbers and
// flags as the native stream module takes. A stream's state lives in the
// glue's own array; the glue copies it into linear memory for a call and
// back afterwards.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "encoding/detect/detector.h"
#include "encoding/detect/html_prescan.h"
#include "encoding/converter.h"
#include "encoding/streaming.h"
#include "stream_addon/encoder.h"
#include "stream_addon/protocol.h"
#include "stream_addon/sniff_bom.h"
#include "transcode/transcode_chunk.h"
#include "wasm/outcome.h"

namespace stream_addon {

// Never called: see wasm/shim/stream_addon/args.h.
napi_value number_value(napi_env, double) noexcept { return nullptr; }
napi_value bytes_result(napi_env, whatwg::Bytes, WritableBytes) { return nullptr; }

}  // namespace stream_addon

namespace {

using namespace wasm_module;

const whatwg::Encoding& encoding_of(uint32_t id) { return whatwg::encoding_of(static_cast<whatwg::EncodingId>(id)); }

const uint8_t kNothing = 0;
const uint8_t* non_null(const uint8_t* p) { return p == nullptr ? &kNothing : p; }

}  // namespace

// decodeWhole(encoding | flags << 8, bytes): text, or kNull for malformed
// input in fatal mode.
WT_EXPORT(wt_decode_whole) void wt_decode_whole(uint32_t id, uint32_t flags, const uint8_t* bytes, size_t length) {
  const whatwg::Encoding& encoding = encoding_of(id);
  if (flags & protocol::decode_whole::kDropBom) {
    const size_t skip = whatwg::own_bom_length(encoding, bytes, length);
    bytes += skip;
    length -= skip;
  }
  whatwg::Decoded decoded = whatwg::decode_without_bom(encoding, non_null(bytes), length, whatwg::DecodeErrors::Fatal);
  const bool fatal = (flags & protocol::decode_whole::kFatal) != 0;
  if (decoded.malformed && !fatal) {
    decoded = whatwg::decode_without_bom(encoding, non_null(bytes), length, whatwg::DecodeErrors::Replacement);
  }
  if (decoded.malformed && fatal) {
    set_numbers(kNull, 0, 0);
    return;
  }
  set_text(std::move(decoded.text));
}

// decodeChunk(state, encoding | flags << 8, bytes): text, or kPosition with
// the stream offset of the first malformed sequence in fatal mode.
WT_EXPORT(wt_decode_chunk)
void wt_decode_chunk(uint8_t* state_bytes, uint32_t id, uint32_t flags, const uint8_t* bytes, size_t length) {
  whatwg::DecoderState state;
  if (flags & protocol::decode_chunk::kFresh) {
    state = whatwg::make_decoder_state(encoding_of(id));
  } else {
    std::memcpy(&state, state_bytes, sizeof state);
  }
  const auto errors = (flags & protocol::decode_chunk::kFatal) ? whatwg::DecodeErrors::Fatal : whatwg::DecodeErrors::Replacement;
  whatwg::Text text{whatwg::TextForm::Utf16,
                    whatwg::Block::allocate(whatwg::decode_chunk_capacity(state, length) * sizeof(char16_t))};
  const whatwg::DecoderState before = state;
  char16_t* units = reinterpret_cast<char16_t*>(text.block.mutable_data());
  const whatwg::ChunkDecoded decoded =
      whatwg::decode_chunk(state, non_null(bytes), length, (flags & protocol::decode_chunk::kLast) != 0, errors, units);
  std::memcpy(state_bytes, &state, sizeof state);
  if (decoded.malformed && errors == whatwg::DecodeErrors::Fatal) {
    set_numbers(kPosition, static_cast<double>(decoded.error_offset), 0);
    return;
  }
  size_t written = decoded.written;
  if (flags & protocol::decode_chunk::kDropBom) written = whatwg::drop_own_bom(before, units, written);
  text.block.truncate(written * sizeof(char16_t));
  set_text(std::move(text));
}

// encodeChunk(state, encoding | flags << 8, text): bytes, or kPosition with
// [index, codePoint] in fatal mode. `state` is null for a whole text.
WT_EXPORT(wt_encode_chunk)
void wt_encode_chunk(uint8_t* state_bytes, uint32_t id, uint32_t flags, const char16_t* units, size_t length) {
  const bool fresh = (flags & protocol::encode_chunk::kFresh) != 0;
  const auto errors = (flags & protocol::encode_chunk::kHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
  whatwg::EncoderState state;
  if (fresh || state_bytes == nullptr) {
    state = whatwg::make_encoder_state(encoding_of(id));
  } else {
    std::memcpy(&state, state_bytes, sizeof state);
  }
  const stream_addon::Mark mark = fresh && (flags & protocol::encode_chunk::kBom) ? stream_addon::mark_of(state) : stream_addon::Mark{};
  whatwg::Bytes out = whatwg::Bytes::allocate(mark.length + whatwg::encode_chunk_capacity(state, length, errors));
  std::memcpy(out.mutable_data(), mark.bytes, mark.length);
  const whatwg::ChunkEncoded encoded = whatwg::encode_chunk(state, whatwg::TextView::utf16(units, length),
                                                            (flags & protocol::encode_chunk::kLast) != 0, errors,
                                                            out.mutable_data() + mark.length);
  if (state_bytes != nullptr) std::memcpy(state_bytes, &state, sizeof state);
  if (encoded.unmappable && errors == whatwg::EncodeErrors::Fatal) {
    set_numbers(kPosition, static_cast<double>(encoded.error_index), static_cast<double>(encoded.code_point));
    return;
  }
  out.truncate(mark.length + encoded.written);
  set_bytes(std::move(out));
}

// encodeInto(encoding | flags << 8, text, destination): as much of the text
// as fits into the destination, written there; number and extra hold
// [read, written], or kPosition with [index, codePoint] in fatal mode.
WT_EXPORT(wt_encode_into)
void wt_encode_into(uint32_t id, uint32_t flags, const char16_t* units, size_t length, uint8_t* destination,
                    size_t capacity) {
  const auto errors = (flags & protocol::encode_chunk::kHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
  const stream_addon::IntoResult into =
      stream_addon::encode_what_fits(encoding_of(id), std::u16string_view(units, length), errors,
                                     (flags & protocol::encode_chunk::kBom) != 0, {destination, capacity});
  if (into.unmappable) {
    set_numbers(kPosition, static_cast<double>(into.read), static_cast<double>(into.code_point));
  } else {
    set_numbers(kOk, static_cast<double>(into.read), static_cast<double>(into.written));
  }
}


// transcodeChunk(state, from, to, bytes, flags): bytes, or kPosition with
// the stream offset of the failure in number and, in extra, -1 for
// malformed input or the code point the target cannot represent.
WT_EXPORT(wt_transcode_chunk)
void wt_transcode_chunk(uint8_t* state_bytes, uint32_t from_id, uint32_t to_id, const uint8_t* bytes, size_t length,
                        uint32_t flags) {
  bytes = non_null(bytes);
  const bool fresh = (flags & protocol::transcode_chunk::kFresh) != 0;
  const bool last = (flags & protocol::transcode_chunk::kLast) != 0;
  const auto decode_errors =
      (flags & protocol::transcode_chunk::kFatal) ? whatwg::DecodeErrors::Fatal : whatwg::DecodeErrors::Replacement;
  const auto encode_errors = (flags & protocol::transcode_chunk::kHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
  whatwg::DecoderState decoder;
  whatwg::EncoderState encoder;
  if (fresh) {
    decoder = whatwg::make_decoder_state(encoding_of(from_id));
    encoder = whatwg::make_encoder_state(encoding_of(to_id));
  } else {
    std::memcpy(&decoder, state_bytes, sizeof decoder);
    std::memcpy(&encoder, state_bytes + protocol::kEncoderStateOffset, sizeof encoder);
  }
  const stream_addon::Mark mark =
      fresh && (flags & protocol::transcode_chunk::kBom) ? stream_addon::mark_of(encoder) : stream_addon::Mark{};
  transcode::Transcoded out = transcode::transcode_chunk(decoder, encoder, encoding_of(from_id), encoding_of(to_id),
                                                         {bytes, length}, last, decode_errors, encode_errors,
                                                         mark.bytes, mark.length);
  if (out.kind != transcode::TranscodedKind::Ok) {
    set_numbers(kPosition, static_cast<double>(out.offset),
                out.kind == transcode::TranscodedKind::Malformed ? -1 : static_cast<double>(out.code_point));
    return;
  }
  std::memcpy(state_bytes, &decoder, sizeof decoder);
  std::memcpy(state_bytes + protocol::kEncoderStateOffset, &encoder, sizeof encoder);
  set_bytes(std::move(out.bytes));
}

// detectEncoding(bytes, flags, tld): the candidates, best first, as pairs
// of numbers (encoding, confidence rounded to four places) at data, their
// count in number. `flags`: bit 0 allow UTF-8; `tld` the hint's Latin-1
// bytes (empty for none).
WT_EXPORT(wt_detect_encoding)
void wt_detect_encoding(const uint8_t* bytes, size_t length, uint32_t flags, const char* hint, size_t hint_length) {
  whatwg::detect::Options options;
  options.tld = std::string_view(hint, hint_length);
  options.allow_utf8 = (flags & protocol::detect_encoding::kAllowUtf8) != 0;
  whatwg::detect::Candidate candidates[whatwg::detect::kMaxCandidates];
  const size_t count =
      whatwg::detect::detect(non_null(bytes), length, options, candidates, whatwg::detect::kMaxCandidates);
  static double pairs[2 * whatwg::detect::kMaxCandidates];
  for (size_t i = 0; i < count; ++i) {
    pairs[2 * i] = static_cast<double>(candidates[i].encoding);
    pairs[2 * i + 1] = std::round(static_cast<double>(candidates[i].confidence) * 1e4) / 1e4;
  }
  set_numbers(kOk, static_cast<double>(count), 0);
  outcome.data = address(pairs);
  outcome.size = static_cast<uint32_t>(count * 2 * sizeof(double));
}

// sniffBom(bytes, last): see stream_addon/sniff_bom.h; the answer in number.
WT_EXPORT(wt_sniff_bom) void wt_sniff_bom(const uint8_t* bytes, size_t length, uint32_t last) {
  set_numbers(kOk, stream_addon::bom_sniff_code(bytes, length, last != 0), 0);
}

// htmlPrescan(bytes, atEnd): the encoding an HTML document's first bytes
// name, in one number (see stream_addon/html_prescan.cc), in number.
WT_EXPORT(wt_html_prescan) void wt_html_prescan(const uint8_t* bytes, size_t length, uint32_t at_end) {
  const whatwg::detect::PrescanResult r = whatwg::detect::html_prescan(non_null(bytes), length, at_end != 0);
  using namespace protocol::html_prescan;
  const uint32_t id = r.encoding == nullptr ? kNone : static_cast<uint32_t>(r.encoding->id);
  const uint32_t code = id | (static_cast<uint32_t>(r.source) << kSourceShift) | (r.complete ? kComplete : 0u);
  set_numbers(kOk, static_cast<double>(code), 0);
}

// The numbers of stream_addon/protocol.h as a JSON text, at data.
WT_EXPORT(wt_protocol) void wt_protocol() {
  static const std::string text = protocol::json();
  outcome = {kOk, address(text.data()), static_cast<uint32_t>(text.size()), 0, 0, 0};
}
