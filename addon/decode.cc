// decode(bytes, label): the bytes decoded into a string.
#include <variant>

#include "addon/frames.h"
#include "boundary/call_frame.h"

namespace addon {

using namespace boundary;


napi_value decode_frame(napi_env env, napi_callback_info info) {
  return run_frame<2>(env, info, [&](napi_value* args) -> napi_value {
    // Short input is decoded into a stack text with every byte read
    // once; longer input in shared memory is copied first.
    Result<ByteView> bytes = byte_view_from_value(env, args[0], whatwg::kReadOnceMaxLength + 1);
    if (!bytes.ok()) return fail(env, bytes.take_failure());
    ByteView& view = bytes.value();
    LabelText label;
    if (std::optional<Failure> failure = label_from_value(env, args[1], label)) {
      view.release();
      return fail(env, std::move(*failure));
    }

    // Short text is decoded onto this stack and copied from it into the
    // string: nothing runs in between that could decode into it again.
    whatwg::StackText stack_text;
    transcode::Outcome<whatwg::Text> outcome = transcode::decode(view.span(), label.view(), &stack_text);
    if (auto* error = std::get_if<transcode::OperationError>(&outcome)) {
      view.release();
      return fail(env, operation_failure(std::move(*error)));
    }
    // The string is created while the array is still held, so text that views
    // the caller's bytes is copied by the runtime straight from them. Its
    // failure is thrown only after the release, so a failure of the release
    // (thrown at once) still wins, as when the array is let go first.
    Result<napi_value> string = string_from_text(env, std::move(std::get<whatwg::Text>(outcome)));
    view.release();
    return deliver(env, std::move(string));
  });
}

}  // namespace addon
