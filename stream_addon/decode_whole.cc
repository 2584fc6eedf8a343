// decodeWhole(encoding | flags << 8, bytes): a whole input decoded in one
// call, the way TextDecoder.decode() without `stream` on a fresh decoder does
// it. `flags`: bit 0 fatal (null instead of text when the input is malformed),
// bit 1 drop the encoding's own byte order mark (UTF-8, UTF-16LE/BE only).
#include <optional>

#include "stream_addon/args.h"
#include "stream_addon/exports.h"
#include "stream_addon/protocol.h"

namespace stream_addon {
namespace {

using namespace protocol::decode_whole;

}  // namespace

napi_value decode_whole(napi_env env, napi_callback_info info) {
  return boundary::run_frame<2>(env, info, [&](napi_value* args) -> napi_value {
    Result<EncodingAndFlags> call = encoding_and_flags(env, args[0]);
    if (!call.ok()) return boundary::fail(env, call.take_failure());
    const whatwg::Encoding& encoding = *call.value().encoding;
    const uint32_t flags = call.value().flags;
    Result<boundary::ByteView> bytes = boundary::byte_view_from_value(env, args[1]);
    if (!bytes.ok()) return boundary::fail(env, bytes.take_failure());
    boundary::ByteView& view = bytes.value();

    transcode::ByteSpan span = view.span();
    if (flags & kDropBom) {
      const size_t skip = whatwg::own_bom_length(encoding, span.data, span.size);
      span.data += skip;
      span.size -= skip;
    }
    // Fatal first in either mode: the converter's fastest loops are those
    // of valid input, which is the common case; only malformed input is
    // decoded again, with U+FFFD.
    // Short text is decoded onto this stack and copied from it into the
    // string, as decode() does.
    const bool fatal = (flags & kFatal) != 0;
    whatwg::StackText stack_text;
    whatwg::Decoded decoded =
        whatwg::decode_without_bom(encoding, span.data, span.size, whatwg::DecodeErrors::Fatal, &stack_text);
    if (decoded.malformed && !fatal) {
      decoded = whatwg::decode_without_bom(encoding, span.data, span.size, whatwg::DecodeErrors::Replacement, &stack_text);
    }
    if (decoded.malformed && fatal) {
      view.release();
      return null_value(env);
    }
    Result<napi_value> string = boundary::string_from_text(env, std::move(decoded.text));
    view.release();
    return boundary::deliver(env, std::move(string));
  });
}

}  // namespace stream_addon
