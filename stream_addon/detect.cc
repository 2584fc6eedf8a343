// detectEncoding(bytes, flags, tld) → number | number[]
// flags: bit 0 allow UTF-8, bit 1 details. Without details, the number of
// the best encoding; with them, [encoding, confidence, encoding, ...] best
// first. `tld` is a string (empty for none).
#include <cmath>
#include <optional>
#include <span>

#include "encoding/detect/detector.h"
#include "stream_addon/args.h"
#include "stream_addon/exports.h"
#include "stream_addon/protocol.h"

namespace stream_addon {
namespace {

using namespace protocol::detect_encoding;
// Longer hints name no domain or locale the detector knows.
constexpr size_t kMaxHint = 32;

}  // namespace

napi_value detect_encoding(napi_env env, napi_callback_info info) {
  return boundary::run_frame<3>(env, info, [&](napi_value* args) -> napi_value {
    Result<uint32_t> flags = uint32_from_value(env, args[1], "the flags");
    if (!flags.ok()) return boundary::fail(env, flags.take_failure());
    char hint[kMaxHint + 1];
    size_t hint_length = 0;
    napi_status s = napi_get_value_string_latin1(env, args[2], hint, sizeof hint, &hint_length);
    if (s != napi_ok) return boundary::fail(env, Failure::from_call(s, "Expected a string for the hint"));
    if (hint_length >= kMaxHint) hint_length = 0;
    Result<boundary::ByteView> bytes = boundary::byte_view_from_value(env, args[0]);
    if (!bytes.ok()) return boundary::fail(env, bytes.take_failure());
    const transcode::ByteSpan span = bytes.value().span();

    whatwg::detect::Options options;
    options.tld = std::string_view(hint, hint_length);
    options.allow_utf8 = (flags.value() & kAllowUtf8) != 0;
    const bool details = (flags.value() & kDetails) != 0;
    // Without details only the best is asked for: the detector then skips
    // the candidates' confidences and, for valid UTF-8, the other
    // candidates altogether.
    whatwg::detect::Candidate candidates[whatwg::detect::kMaxCandidates];
    const size_t count = whatwg::detect::detect(span.data, span.size, options, candidates,
                                                details ? whatwg::detect::kMaxCandidates : 1);
    bytes.value().release();
    if (!details) return number_value(env, static_cast<double>(candidates[0].encoding));

    double pairs[2 * whatwg::detect::kMaxCandidates];
    for (size_t i = 0; i < count; ++i) {
      pairs[2 * i] = static_cast<double>(candidates[i].encoding);
      pairs[2 * i + 1] = std::round(static_cast<double>(candidates[i].confidence) * 1e4) / 1e4;
    }
    return array_value(env, std::span<const double>(pairs, 2 * count));
  });
}

}  // namespace stream_addon
