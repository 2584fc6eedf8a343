// encodeChunk(state, encoding | flags << 8, text, scratch): the next chunk of
// a stream of text encoded (`state` may be null for a whole text, fresh and
// last). Returns the number of bytes written into
// `scratch` when they fit there, else a Buffer of them; in fatal mode, for a
// character the encoding cannot represent, [index, codePoint] (the index in
// UTF-16 units from the start of the stream). `flags`: bit 0 html, bit 1
// write a byte order mark at the start of a UTF-8 or UTF-16 stream, bit 2
// last, bit 3
// fresh (a new stream: the state is made anew for `encoding` first).
//
// encodeInto(encoding | flags << 8, text, destination, result): as much of the
// text as fits into `destination`, whole characters only, as one whole
// stream. `result`, a Float64Array of 3, receives [read, written, -1], or
// [index, 0, codePoint] for a character the encoding cannot represent (fatal
// mode): numbers written into an array the caller keeps cost less than an
// array made here. `flags`: bits 0 and 1 as above.
#include <cstring>
#include <optional>

#include "encoding/streaming.h"
#include "stream_addon/args.h"
#include "stream_addon/encoder.h"
#include "stream_addon/exports.h"
#include "stream_addon/protocol.h"

namespace stream_addon {

namespace {

using namespace protocol::encode_chunk;

// The text of a call: a short one is read in one call into storage of its
// own (the runtime writes at most one unit less than the buffer's size, so
// when even less came back, that was all of it); a longer one by its length
// first, into the thread's scratch block.
class TextArgument {
 public:
  std::u16string_view view() const noexcept { return long_ ? text_.view() : std::u16string_view(small_, size_); }

  std::optional<Failure> read(napi_env env, napi_value value) {
    size_t copied = 0;
    if (napi_get_value_string_utf16(env, value, small_, kSmall, &copied) == napi_ok && copied + 1 < kSmall) {
      size_ = copied;
    } else {
      Result<boundary::Utf16Text> text = boundary::utf16_text_from_value(env, value, boundary::text_length(env, value));
      if (!text.ok()) return text.take_failure();
      text_ = std::move(text.value());
      long_ = true;
    }
    if (view().size() >= whatwg::kMaxChunkUnits) return Failure(boundary::Status::InvalidArg, "The text is too long");
    return std::nullopt;
  }

 private:
  static constexpr size_t kSmall = 256;
  char16_t small_[kSmall];
  size_t size_ = 0;
  bool long_ = false;
  boundary::Utf16Text text_;
};

whatwg::EncodeErrors errors_of(uint32_t flags) noexcept {
  return (flags & kHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
}

}  // namespace

napi_value encode_chunk(napi_env env, napi_callback_info info) {
  return boundary::run_frame<4>(env, info, [&](napi_value* args) -> napi_value {
    Result<EncodingAndFlags> call = encoding_and_flags(env, args[1]);
    if (!call.ok()) return boundary::fail(env, call.take_failure());
    const uint32_t flags = call.value().flags;
    const bool fresh = (flags & kFresh) != 0;
    const bool last = (flags & kLast) != 0;
    // A whole text (fresh and last) leaves no state to keep.
    WritableBytes state_bytes;
    if (!(fresh && last)) {
      Result<WritableBytes> given = stream_addon::state_bytes(env, args[0], protocol::kEncoderStateSize);
      if (!given.ok()) return boundary::fail(env, given.take_failure());
      state_bytes = given.value();
    }
    Result<WritableBytes> scratch = writable_bytes(env, args[3], "the scratch block");
    if (!scratch.ok()) return boundary::fail(env, scratch.take_failure());
    TextArgument text;
    if (std::optional<Failure> failure = text.read(env, args[2])) return boundary::fail(env, std::move(*failure));
    const std::u16string_view units = text.view();

    const whatwg::EncodeErrors errors = errors_of(flags);
    whatwg::EncoderState state = fresh ? whatwg::make_encoder_state(*call.value().encoding)
                                       : load_state<whatwg::EncoderState>(state_bytes, 0);
    ChunkOutput output(state, units.size(), errors, fresh && (flags & kBom), scratch.value());
    const whatwg::ChunkEncoded encoded =
        output.encode(state, whatwg::TextView::utf16(units.data(), units.size()), last, errors);
    if (state_bytes.size != 0) store_state(state_bytes, 0, state);
    if (encoded.unmappable && errors == whatwg::EncodeErrors::Fatal) {
      return array_value(env, {static_cast<double>(encoded.error_index), static_cast<double>(encoded.code_point)});
    }
    Result<napi_value> result = output.deliver(env);
    return boundary::deliver(env, std::move(result));
  });
}

napi_value encode_into(napi_env env, napi_callback_info info) {
  return boundary::run_frame<4>(env, info, [&](napi_value* args) -> napi_value {
    napi_typedarray_type type = napi_int8_array;
    size_t slots = 0;
    void* result = nullptr;
    if (napi_get_typedarray_info(env, args[3], &type, &slots, &result, nullptr, nullptr) != napi_ok ||
        type != napi_float64_array || slots < 3) {
      return boundary::fail(env, Failure(boundary::Status::InvalidArg, "Expected a Float64Array of 3 for the result"));
    }
    Result<EncodingAndFlags> call = encoding_and_flags(env, args[0]);
    if (!call.ok()) return boundary::fail(env, call.take_failure());
    const uint32_t flags = call.value().flags;
    TextArgument text;
    if (std::optional<Failure> failure = text.read(env, args[1])) return boundary::fail(env, std::move(*failure));
    Result<WritableBytes> destination = writable_bytes(env, args[2], "the destination");
    if (!destination.ok()) return boundary::fail(env, destination.take_failure());

    const IntoResult into = encode_what_fits(*call.value().encoding, text.view(), errors_of(flags), (flags & kBom) != 0,
                                             destination.value());
    const double numbers[3] = {static_cast<double>(into.read), static_cast<double>(into.written),
                               into.unmappable ? static_cast<double>(into.code_point) : -1.0};
    std::memcpy(result, numbers, sizeof numbers);
    return nullptr;
  });
}

}  // namespace stream_addon
