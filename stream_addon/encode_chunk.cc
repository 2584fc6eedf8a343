// encodeChunk(state, encoding, text, flags, scratch): the next chunk of a
// stream of text encoded. Returns the number of bytes written into
// `scratch` when they fit there, else a Buffer of them; in fatal mode, for a
// character the encoding cannot represent, [index, codePoint] (the index in
// UTF-16 units from the start of the stream). `flags`: bit 0 html, bit 1
// write a byte order mark at the start of a UTF-16 stream, bit 2 last, bit 3
// fresh (a new stream: the state is made anew for `encoding` first).
//
// encodeInto(encoding, flags, text, destination, result): as much of the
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

namespace stream_addon {

namespace {
constexpr uint32_t kHtml = 1;
constexpr uint32_t kBom = 2;
constexpr uint32_t kLast = 4;
constexpr uint32_t kFresh = 8;

Result<addon::Utf16Text> text_argument(napi_env env, napi_value value) {
  return addon::utf16_text_from_value(env, value, addon::text_length(env, value));
}

whatwg::EncodeErrors errors_of(uint32_t flags) noexcept {
  return (flags & kHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
}

napi_value unmappable_value(napi_env env, const whatwg::ChunkEncoded& encoded) noexcept {
  return array_value(env, {static_cast<double>(encoded.error_index), static_cast<double>(encoded.code_point)});
}

}  // namespace

napi_value encode_chunk(napi_env env, napi_callback_info info) {
  return addon::guard_frame(env, [&]() -> napi_value {
    napi_value args[5];
    if (std::optional<Failure> failure = addon::fetch_arguments(env, info, args, 5)) {
      return addon::fail(env, std::move(*failure));
    }
    Result<WritableBytes> state_bytes = writable_bytes(env, args[0], "the state");
    if (!state_bytes.ok()) return addon::fail(env, state_bytes.take_failure());
    if (state_bytes.value().size < sizeof(whatwg::EncoderState)) {
      return addon::fail(env, Failure(addon::Status::InvalidArg, "The state array is too short"));
    }
    Result<const whatwg::Encoding*> encoding = encoding_from_value(env, args[1]);
    if (!encoding.ok()) return addon::fail(env, encoding.take_failure());
    Result<uint32_t> flags = uint32_from_value(env, args[3], "the flags");
    if (!flags.ok()) return addon::fail(env, flags.take_failure());
    Result<WritableBytes> scratch = writable_bytes(env, args[4], "the scratch block");
    if (!scratch.ok()) return addon::fail(env, scratch.take_failure());
    Result<addon::Utf16Text> text = text_argument(env, args[2]);
    if (!text.ok()) return addon::fail(env, text.take_failure());
    const std::u16string_view units = text.value().view();
    if (units.size() >= whatwg::kMaxChunkUnits) {
      return addon::fail(env, Failure(addon::Status::InvalidArg, "The text is too long"));
    }

    const bool fresh = (flags.value() & kFresh) != 0;
    whatwg::EncoderState state = fresh ? whatwg::make_encoder_state(*encoding.value())
                                       : load_state<whatwg::EncoderState>(state_bytes.value(), 0);
    ChunkOutput output(state, units.size(), errors_of(flags.value()), fresh && (flags.value() & kBom),
                       scratch.value());
    const whatwg::ChunkEncoded encoded =
        output.encode(state, whatwg::TextView::utf16(units.data(), units.size()), (flags.value() & kLast) != 0,
                      errors_of(flags.value()));
    store_state(state_bytes.value(), 0, state);
    if (encoded.unmappable && errors_of(flags.value()) == whatwg::EncodeErrors::Fatal) {
      return unmappable_value(env, encoded);
    }
    Result<napi_value> result = output.deliver(env);
    if (!result.ok()) return addon::fail(env, result.take_failure());
    return result.value();
  });
}

napi_value encode_into(napi_env env, napi_callback_info info) {
  return addon::guard_frame(env, [&]() -> napi_value {
    napi_value args[5];
    if (std::optional<Failure> failure = addon::fetch_arguments(env, info, args, 5)) {
      return addon::fail(env, std::move(*failure));
    }
    napi_typedarray_type type = napi_int8_array;
    size_t slots = 0;
    void* result = nullptr;
    if (napi_get_typedarray_info(env, args[4], &type, &slots, &result, nullptr, nullptr) != napi_ok ||
        type != napi_float64_array || slots < 3) {
      return addon::fail(env, Failure(addon::Status::InvalidArg, "Expected a Float64Array of 3 for the result"));
    }
    Result<const whatwg::Encoding*> encoding = encoding_from_value(env, args[0]);
    if (!encoding.ok()) return addon::fail(env, encoding.take_failure());
    Result<uint32_t> flags = uint32_from_value(env, args[1], "the flags");
    if (!flags.ok()) return addon::fail(env, flags.take_failure());
    Result<addon::Utf16Text> text = text_argument(env, args[2]);
    if (!text.ok()) return addon::fail(env, text.take_failure());
    Result<WritableBytes> destination = writable_bytes(env, args[3], "the destination");
    if (!destination.ok()) return addon::fail(env, destination.take_failure());
    const std::u16string_view units = text.value().view();
    if (units.size() >= whatwg::kMaxChunkUnits) {
      return addon::fail(env, Failure(addon::Status::InvalidArg, "The text is too long"));
    }

    const IntoResult into = encode_into_room(*encoding.value(), units, errors_of(flags.value()),
                                             (flags.value() & kBom) != 0, destination.value());
    const double numbers[3] = {static_cast<double>(into.read), static_cast<double>(into.written),
                               into.unmappable ? static_cast<double>(into.code_point) : -1.0};
    std::memcpy(result, numbers, sizeof numbers);
    return nullptr;
  });
}

}  // namespace stream_addon
