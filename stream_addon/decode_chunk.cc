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
#include "stream_addon/protocol.h"

namespace stream_addon {

using namespace protocol::decode_chunk;

napi_value decode_chunk(napi_env env, napi_callback_info info) {
  return boundary::run_frame<3>(env, info, [&](napi_value* args) -> napi_value {
    Result<WritableBytes> state_bytes = stream_addon::state_bytes(env, args[0], protocol::kDecoderStateSize);
    if (!state_bytes.ok()) return boundary::fail(env, state_bytes.take_failure());
    Result<EncodingAndFlags> call = encoding_and_flags(env, args[1]);
    if (!call.ok()) return boundary::fail(env, call.take_failure());
    const uint32_t flags = call.value().flags;
    Result<boundary::ByteView> bytes = boundary::byte_view_from_value(env, args[2]);
    if (!bytes.ok()) return boundary::fail(env, bytes.take_failure());
    boundary::ByteView& view = bytes.value();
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
    Result<napi_value> string = boundary::string_from_text(env, std::move(text));
    return boundary::deliver(env, std::move(string));
  });
}

}  // namespace stream_addon
