// htmlPrescan(bytes, atEnd) → number
// The encoding an HTML document's first bytes name, in one number: the
// encoding's number in the low 8 bits (255 for none), the source above
// them (0 none, 1 meta, 2 a UTF-16 "<?x", 3 an XML declaration) and, in
// bit 10, whether the answer is final whatever bytes follow. `atEnd` is 1
// when the bytes are the whole input, 0 when more may follow.
#include <optional>

#include "encoding/detect/html_prescan.h"
#include "stream_addon/args.h"
#include "stream_addon/exports.h"
#include "stream_addon/protocol.h"

namespace stream_addon {

napi_value html_prescan(napi_env env, napi_callback_info info) {
  return boundary::run_frame<2>(env, info, [&](napi_value* args) -> napi_value {
    Result<uint32_t> at_end = uint32_from_value(env, args[1], "the end flag");
    if (!at_end.ok()) return boundary::fail(env, at_end.take_failure());
    Result<boundary::ByteView> bytes = boundary::byte_view_from_value(env, args[0]);
    if (!bytes.ok()) return boundary::fail(env, bytes.take_failure());
    const transcode::ByteSpan span = non_null(bytes.value().span());
    const whatwg::detect::PrescanResult r = whatwg::detect::html_prescan(span.data, span.size, at_end.value() != 0);
    bytes.value().release();
    using namespace protocol::html_prescan;
    const uint32_t id = r.encoding == nullptr ? kNone : static_cast<uint32_t>(r.encoding->id);
    const uint32_t code = id | (static_cast<uint32_t>(r.source) << kSourceShift) | (r.complete ? kComplete : 0u);
    return number_value(env, static_cast<double>(code));
  });
}

}  // namespace stream_addon
