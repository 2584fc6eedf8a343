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
    // The text first, so that its failure comes before the label's.
    Result<Utf16Text> text = utf16_text_from_value(env, args[0]);
    if (!text.ok()) return fail(env, text.take_failure());
    Result<std::string> label = text_from_value(env, args[1]);
    if (!label.ok()) return fail(env, label.take_failure());

    // ASCII text into an encoding that writes it unchanged goes straight
    // into the Buffer, without a block of the converter's own and a copy of
    // it. Anything else (text that turns out not to be ASCII included: the
    // Buffer made for it is left to the collector) takes the general path,
    // which also gives every failure.
    const std::u16string_view units = text.value().view();
    if (transcode::looks_ascii(units) && transcode::encodes_ascii_unchanged(label.value())) {
      void* data = nullptr;
      napi_value buffer = nullptr;
      if (napi_create_buffer(env, units.size(), &data, &buffer) == napi_ok &&
          transcode::encode_ascii(units, static_cast<uint8_t*>(data))) {
        return buffer;
      }
    }

    transcode::Outcome<whatwg::Bytes> outcome = transcode::encode(units, label.value());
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
