// encode(text, label): the string's bytes in the labelled encoding, as a Buffer.
#include <variant>

#include "addon/call_frame.h"
#include "addon/module_entry.h"

namespace addon {
namespace {

napi_value encode_frame(napi_env env, napi_callback_info info) {
  return guard_frame(env, [&]() -> napi_value {
    napi_value args[2];
    if (std::optional<Failure> failure = fetch_arguments(env, info, args, 2)) {
      return fail(env, std::move(*failure));
    }
    Result<size_t> length = text_length_from_value(env, args[0]);
    if (!length.ok()) return fail(env, length.take_failure());
    Result<std::string> label = text_from_value(env, args[1]);
    if (!label.ok()) return fail(env, label.take_failure());

    // Where the output is UTF-8 the runtime's own UTF-8 form of the string is
    // the result; every other encoding starts from the UTF-16 units.
    const transcode::EncodeTarget target = transcode::encode_target(label.value());
    transcode::Outcome<whatwg::Bytes> outcome = whatwg::Bytes();
    if (target.form == transcode::TextForm::Utf8) {
      Result<whatwg::Bytes> text = utf8_text_from_value(env, args[0]);
      if (!text.ok()) return fail(env, text.take_failure());
      outcome = transcode::encode_utf8(target, std::move(text.value()), label.value());
    } else {
      Result<Utf16Text> text = utf16_text_from_value(env, args[0], length.value());
      if (!text.ok()) return fail(env, text.take_failure());
      outcome = transcode::encode(target, text.value().view(), label.value());
    }
    if (auto* error = std::get_if<transcode::OperationError>(&outcome)) {
      return fail(env, operation_failure(std::move(*error)));
    }
    Result<napi_value> buffer = buffer_from_bytes(env, std::move(std::get<whatwg::Bytes>(outcome)));
    if (!buffer.ok()) return fail(env, buffer.take_failure());
    return buffer.value();
  });
}

const ExportRegistration registration(ExportPosition::Encode,
                                      {"encode", "encode", encode_frame});

}  // namespace
}  // namespace addon
