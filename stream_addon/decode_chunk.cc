// decodeChunk(state, encoding | flags << 8, bytes): the next chunk of a stream
// decoded into a string; a number instead, in fatal mode, where the first
// malformed sequence starts (a byte offset from the start of the stream).
// `state` is the stream's Uint8Array of kDecoderStateSize bytes; `flags`:
// bit 0 fatal, bit 1 last (the end of the stream), bit 2 fresh (a new
// stream: the state is made anew for `encoding` first), bit 3 drop the
// encoding's own byte order mark at the start of the stream (UTF-8,
// UTF-16LE/BE only).
#include <optional>

#include "encoding/streaming.h"
#include "stream_addon/args.h"
#include "stream_addon/exports.h"

namespace stream_addon {

namespace {
constexpr uint32_t kFatal = 1;
constexpr uint32_t kLast = 2;
constexpr uint32_t kFresh = 4;
constexpr uint32_t kDropBom = 8;
}  // namespace

napi_value decode_chunk(napi_env env, napi_callback_info info) {
  return addon::guard_frame(env, [&]() -> napi_value {
    napi_value args[3];
    if (std::optional<Failure> failure = addon::fetch_arguments(env, info, args, 3)) {
      return addon::fail(env, std::move(*failure));
    }
    Result<WritableBytes> state_bytes = writable_bytes(env, args[0], "the state");
    if (!state_bytes.ok()) return addon::fail(env, state_bytes.take_failure());
    if (state_bytes.value().size < sizeof(whatwg::DecoderState)) {
      return addon::fail(env, Failure(addon::Status::InvalidArg, "The state array is too short"));
    }
    Result<EncodingAndFlags> call = encoding_and_flags(env, args[1]);
    if (!call.ok()) return addon::fail(env, call.take_failure());
    const uint32_t flags = call.value().flags;
    Result<addon::ByteView> bytes = addon::byte_view_from_value(env, args[2]);
    if (!bytes.ok()) return addon::fail(env, bytes.take_failure());
    addon::ByteView& view = bytes.value();
    const transcode::ByteSpan span = non_null(view.span());

    whatwg::DecoderState state = (flags & kFresh)
                                     ? whatwg::make_decoder_state(*call.value().encoding)
                                     : load_state<whatwg::DecoderState>(state_bytes.value(), 0);
    const auto errors = (flags & kFatal) ? whatwg::DecodeErrors::Fatal : whatwg::DecodeErrors::Replacement;
    whatwg::Text text{whatwg::TextForm::Utf16,
                      whatwg::Block::allocate(whatwg::decode_chunk_capacity(state, span.size) * sizeof(char16_t))};
    const whatwg::DecoderState before = state;
    char16_t* units = reinterpret_cast<char16_t*>(text.block.mutable_data());
    const whatwg::ChunkDecoded decoded =
        whatwg::decode_chunk(state, span.data, span.size, (flags & kLast) != 0, errors, units);
    view.release();
    store_state(state_bytes.value(), 0, state);
    if (decoded.malformed && errors == whatwg::DecodeErrors::Fatal) {
      return number_value(env, static_cast<double>(decoded.error_offset));
    }
    size_t written = decoded.written;
    if (flags & kDropBom) written = whatwg::drop_own_bom(before, units, written);
    text.block.truncate(written * sizeof(char16_t));
    Result<napi_value> string = addon::string_from_text(env, std::move(text));
    if (!string.ok()) return addon::fail(env, string.take_failure());
    return string.value();
  });
}

}  // namespace stream_addon
