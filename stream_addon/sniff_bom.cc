// sniffBom(bytes, last): see stream_addon/sniff_bom.h.
#include "stream_addon/sniff_bom.h"

#include <optional>

#include "stream_addon/args.h"
#include "stream_addon/exports.h"

namespace stream_addon {

// Reads the flag before taking the view of the bytes, so a bad flag returns with no view to
// release.
napi_value sniff_bom(napi_env env, napi_callback_info info) {
  return boundary::run_frame<2>(env, info, [&](napi_value* args) -> napi_value {
    Result<uint32_t> last = uint32_from_value(env, args[1], "the end flag");
    if (!last.ok()) return boundary::fail(env, last.take_failure());
    Result<boundary::ByteView> bytes = boundary::byte_view_from_value(env, args[0]);
    if (!bytes.ok()) return boundary::fail(env, bytes.take_failure());
    const transcode::ByteSpan span = bytes.value().span();
    // The span points into the view, so the answer is worked out before the release. It is a
    // double because -1, for undecided, must pass too.
    const double code = bom_sniff_code(span.data, span.size, last.value() != 0);
    bytes.value().release();
    return number_value(env, code);
  });
}

}  // namespace stream_addon
