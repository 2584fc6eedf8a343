// encode(text, label): the string's bytes in the labelled encoding, as a Buffer.
#include <optional>
#include <variant>

#include "addon/frames.h"
#include "boundary/call_frame.h"

namespace addon {

using namespace boundary;


napi_value encode_frame(napi_env env, napi_callback_info info) {
  return run_frame<2>(env, info, [&](napi_value* args) -> napi_value {
    // The text first, so that its failure comes before the label's. Long
    // ASCII text may take a way of its own, with no read as UTF-16.
    const TextLength length = text_length(env, args[0]);
    if (length.status == napi_ok && reads_ascii_as_latin1(env, length.units)) {
      if (std::optional<napi_value> done = encode_ascii_as_latin1(env, args[0], length.units, args[1])) {
        return *done;
      }
    }
    Result<Utf16Text> text = utf16_text_from_value(env, args[0], length);
    if (!text.ok()) return fail(env, text.take_failure());
    LabelText label;
    if (std::optional<Failure> failure = label_from_value(env, args[1], label)) {
      return fail(env, std::move(*failure));
    }

    const std::u16string_view units = text.value().view();
    if (napi_value buffer = buffer_from_ascii(env, units, label.view())) return buffer;
    if (transcode::encodes_utf8(label.view())) {
      Result<napi_value> buffer = buffer_from_utf8(env, units);
      return deliver(env, std::move(buffer));
    }

    transcode::Outcome<whatwg::Bytes> outcome = transcode::encode(units, label.view());
    if (auto* error = std::get_if<transcode::OperationError>(&outcome)) {
      return fail(env, operation_failure(std::move(*error)));
    }
    Result<napi_value> buffer = buffer_from_bytes(env, std::move(std::get<whatwg::Bytes>(outcome)));
    return deliver(env, std::move(buffer));
  });
}

}  // namespace addon
