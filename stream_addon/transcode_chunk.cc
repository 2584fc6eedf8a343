// transcodeChunk(state, from, to, bytes, flags, scratch): the next chunk of
// a byte stream converted from one encoding into another inside the
// converter: decoded slice by slice into a bounded block of UTF-16 and
// encoded from there, with no JavaScript string in between. Returns the
// number of bytes written into `scratch` when they fit there, else a Buffer
// of them; in fatal mode [0, byteOffset] for malformed input and
// [1, byteOffset, codePoint] for a character the target cannot represent
// (offsets from the start of the stream's bytes). `state` is the stream's
// Uint8Array (a decoder's state, then an encoder's); `flags`: bit 0 fatal
// decoding (else U+FFFD), bit 1 html encoding (else fatal), bit 2 write a
// byte order mark at the start of a UTF-16 target, bit 3 last, bit 4 fresh.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "encoding/streaming.h"
#include "stream_addon/args.h"
#include "stream_addon/encoder.h"
#include "stream_addon/exports.h"
#include "stream_addon/protocol.h"
#include "transcode/transcode_chunk.h"

namespace stream_addon {

namespace {

using namespace protocol::transcode_chunk;
using protocol::kEncoderStateOffset;
}  // namespace

napi_value transcode_chunk(napi_env env, napi_callback_info info) {
  return boundary::run_frame<6>(env, info, [&](napi_value* args) -> napi_value {
    Result<WritableBytes> state_bytes = stream_addon::state_bytes(env, args[0], protocol::kTranscoderStateSize);
    if (!state_bytes.ok()) return boundary::fail(env, state_bytes.take_failure());
    Result<const whatwg::Encoding*> from = encoding_from_value(env, args[1]);
    if (!from.ok()) return boundary::fail(env, from.take_failure());
    Result<const whatwg::Encoding*> to = encoding_from_value(env, args[2]);
    if (!to.ok()) return boundary::fail(env, to.take_failure());
    Result<uint32_t> flags = uint32_from_value(env, args[4], "the flags");
    if (!flags.ok()) return boundary::fail(env, flags.take_failure());
    Result<WritableBytes> scratch = writable_bytes(env, args[5], "the scratch block");
    if (!scratch.ok()) return boundary::fail(env, scratch.take_failure());
    Result<boundary::ByteView> bytes = boundary::byte_view_from_value(env, args[3]);
    if (!bytes.ok()) return boundary::fail(env, bytes.take_failure());
    boundary::ByteView& view = bytes.value();
    const transcode::ByteSpan span = non_null(view.span());

    const uint32_t f = flags.value();
    const bool fresh = (f & kFresh) != 0;
    const bool last = (f & kLast) != 0;
    const auto decode_errors = (f & kFatal) ? whatwg::DecodeErrors::Fatal : whatwg::DecodeErrors::Replacement;
    const auto encode_errors = (f & kHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
    whatwg::DecoderState decoder = fresh ? whatwg::make_decoder_state(*from.value())
                                         : load_state<whatwg::DecoderState>(state_bytes.value(), 0);
    whatwg::EncoderState encoder = fresh ? whatwg::make_encoder_state(*to.value())
                                         : load_state<whatwg::EncoderState>(state_bytes.value(), kEncoderStateOffset);

    const Mark mark = fresh && (f & kBom) ? mark_of(encoder) : Mark{{0, 0, 0}, 0};
    transcode::Transcoded out = transcode::transcode_chunk(decoder, encoder, *from.value(), *to.value(), span, last,
                                                           decode_errors, encode_errors, mark.bytes, mark.length);
    if (out.kind == transcode::TranscodedKind::Malformed) {
      view.release();
      return array_value(env, {0, static_cast<double>(out.offset)});
    }
    if (out.kind == transcode::TranscodedKind::Unmappable) {
      view.release();
      return array_value(env, {1, static_cast<double>(out.offset), static_cast<double>(out.code_point)});
    }
    view.release();
    store_state(state_bytes.value(), 0, decoder);
    store_state(state_bytes.value(), kEncoderStateOffset, encoder);

    Result<napi_value> result = bytes_result(env, std::move(out.bytes), scratch.value());
    return boundary::deliver(env, std::move(result));
  });
}

}  // namespace stream_addon
