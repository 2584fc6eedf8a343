// encodeWithBuffer(bytes, fromLabel, toLabel): the bytes converted from one
// encoding into another, as a Buffer.
#include <variant>

#include "addon/frames.h"
#include "boundary/call_frame.h"

namespace addon {

using namespace boundary;


napi_value encode_with_buffer_frame(napi_env env, napi_callback_info info) {
  return run_frame<3>(env, info, [&](napi_value* args) -> napi_value {
    // Input in shared memory is copied first (the result may view it).
    Result<ByteView> bytes = byte_view_from_value(env, args[0], 0);
    if (!bytes.ok()) return fail(env, bytes.take_failure());
    ByteView& view = bytes.value();
    LabelText from_label;
    if (std::optional<Failure> failure = label_from_value(env, args[1], from_label)) {
      view.release();
      return fail(env, std::move(*failure));
    }
    LabelText to_label;
    if (std::optional<Failure> failure = label_from_value(env, args[2], to_label)) {
      view.release();
      return fail(env, std::move(*failure));
    }

    transcode::Outcome<whatwg::Bytes> outcome =
        transcode::encode_with_buffer(view.span(), from_label.view(), to_label.view());
    if (auto* error = std::get_if<transcode::OperationError>(&outcome)) {
      view.release();
      return fail(env, operation_failure(std::move(*error)));
    }
    // As in decode: a result that views the caller's bytes is copied by the
    // runtime while the array is still held, and the delivery failure is
    // thrown after the release.
    Result<napi_value> buffer = buffer_from_bytes(env, std::move(std::get<whatwg::Bytes>(outcome)));
    view.release();
    return deliver(env, std::move(buffer));
  });
}

}  // namespace addon
