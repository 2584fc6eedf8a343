/*
 * Turns failed Node-API calls and caught JavaScript exceptions into failure records, and records
 * back into thrown values. A caught exception is kept as a strong reference along with its string
 * form and its chain of causes. On the way out the referenced value itself is thrown if it is an
 * error; otherwise a new Error is built from the record.
 */
#include "boundary/failure.h"

#include <cstdio>

#include "boundary/js_string.h"

namespace boundary {
namespace {

constexpr std::string_view kStatusNames[] = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};
constexpr int32_t kLastNamedStatus = 22;
static_assert(std::size(kStatusNames) == kLastNamedStatus + 1);

// A chain of `cause` properties is followed this deep and no further, so that
// a cyclic or endless chain (an object that is its own cause, a getter that
// makes a new object each time) cannot exhaust the native stack.
constexpr int kMaxCauseDepth = 32;

void report_release_failure(const char* what, napi_status s) noexcept {
  std::string_view name = status_name(status_of(s));
  std::fprintf(stderr, "%s%.*s\n", what, static_cast<int>(name.size()), name.data());
}

Failure error_from_exception_at(napi_env env, napi_value exception, int depth) {
  napi_ref ref = nullptr;
  napi_status s = napi_create_reference(env, exception, 1, &ref);
  if (s != napi_ok) return Failure::from_call(s, "Create Error reference failed");

  Failure failure(Status::GenericFailure, std::string());
  // From here the record owns the reference, so an allocation that throws further down still
  // releases it.
  failure.origin = Origin(env, ref);

  // The reason is the exception's string form, or empty when it has none.
  napi_value text = nullptr;
  if (napi_coerce_to_string(env, exception, &text) == napi_ok) {
    std::string reason;
    if (read_utf8(env, text, reason).status == napi_ok) failure.reason = std::move(reason);
  }

  napi_value object = nullptr;
  napi_value cause = nullptr;
  // An absent `cause` reads as undefined and still gets a record, but undefined and null cannot be
  // coerced to an object, which ends the chain there. Depths run from 0 to 32, so one exception
  // yields at most 33 records.
  if (depth < kMaxCauseDepth && napi_coerce_to_object(env, exception, &object) == napi_ok &&
      napi_get_named_property(env, object, "cause", &cause) == napi_ok) {
    failure.cause = std::make_unique<Failure>(error_from_exception_at(env, cause, depth + 1));
  }
  return failure;
}

}  // namespace

// Zero is outside the accepted range too: 9 becomes GenericFailure, while 0 and 23 both become
// Unknown.
Status status_of(napi_status status) noexcept {
  int32_t value = static_cast<int32_t>(status);
  if (value >= 1 && value <= kLastNamedStatus) return static_cast<Status>(value);
  return Status::Unknown;
}

std::string_view status_name(Status status) noexcept {
  int32_t value = static_cast<int32_t>(status);
  if (value >= 0 && value <= kLastNamedStatus) return kStatusNames[value];
  return "Unknown";
}

// Requires a held reference, which the callers test for first. The value is fetched before the
// count drops, because at zero the reference no longer keeps it alive.
napi_value Origin::take() noexcept {
  napi_value value = nullptr;
  napi_get_reference_value(env_, ref_, &value);
  uint32_t count = 0;
  if (napi_reference_unref(env_, ref_, &count) != napi_ok || count == 0) {
    napi_delete_reference(env_, ref_);
  }
  ref_ = nullptr;
  return value;
}

void Origin::discard() noexcept {
  if (ref_ == nullptr) return;
  uint32_t count = 0;
  napi_status s = napi_reference_unref(env_, ref_, &count);
  if (s != napi_ok) report_release_failure("unref error reference failed: ", s);
  if (s != napi_ok || count == 0) {
    napi_status d = napi_delete_reference(env_, ref_);
    if (d != napi_ok) report_release_failure("delete error reference failed: ", d);
  }
  ref_ = nullptr;
}

Failure error_from_exception(napi_env env, napi_value exception) {
  return error_from_exception_at(env, exception, 0);
}

napi_value error_to_value(napi_env env, Failure failure) noexcept {
  if (failure.origin) {
    napi_value value = failure.origin.take();
    bool is_error = false;
    // The reference is already released here, so a value that is not an error is dropped and the
    // record's status and reason stand in for it.
    if (napi_is_error(env, value, &is_error) == napi_ok && is_error) return value;
  }

  std::string_view name = status_name(failure.status);
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value error = nullptr;
  napi_create_string_utf8(env, name.data(), name.size(), &code);
  napi_create_string_utf8(env, failure.reason.data(), failure.reason.size(), &message);
  napi_create_error(env, code, message, &error);

  if (failure.cause) {
    Failure& cause = *failure.cause;
    // A cause goes back as the very value it was captured from, even one that is not an error;
    // only a cause without a reference is rebuilt, by recursion.
    napi_value cause_value = cause.origin ? cause.origin.take() : error_to_value(env, std::move(cause));
    napi_set_named_property(env, error, "cause", cause_value);
  }
  return error;
}

void throw_error(napi_env env, Failure failure) noexcept {
  // The call that reported PendingException left its exception in place.
  if (failure.status == Status::PendingException) return;

  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value earlier = nullptr;
    // Throwing it again leaves the earlier exception pending; the new record is dropped and its
    // reference released.
    if (napi_get_and_clear_last_exception(env, &earlier) == napi_ok) napi_throw(env, earlier);
    return;
  }
  napi_throw(env, error_to_value(env, std::move(failure)));
}

}  // namespace boundary
