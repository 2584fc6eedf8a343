// The failure record of the addon and the one way it reaches JavaScript: as a
// thrown Error whose `message` is the record's reason and whose `code` is the
// status name.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace boundary {

// Node-API's status numbers 0 to 22, and Unknown for every other value.
enum class Status : int32_t {
  Ok = 0,
  InvalidArg = 1,
  ObjectExpected = 2,
  StringExpected = 3,
  NameExpected = 4,
  FunctionExpected = 5,
  NumberExpected = 6,
  BooleanExpected = 7,
  ArrayExpected = 8,
  GenericFailure = 9,
  PendingException = 10,
  Cancelled = 11,
  EscapeCalledTwice = 12,
  HandleScopeMismatch = 13,
  CallbackScopeMismatch = 14,
  QueueFull = 15,
  Closing = 16,
  BigintExpected = 17,
  DateExpected = 18,
  ArrayBufferExpected = 19,
  DetachableArraybufferExpected = 20,
  WouldDeadlock = 21,
  NoExternalBuffersAllowed = 22,
  Unknown = 1024,
};

// The status a failing Node-API call stands for: 1 to 22 keep their number,
// anything else (including statuses newer than this addon) is Unknown.
Status status_of(napi_status status) noexcept;

// The status's name, the text that becomes a thrown error's `code`.
std::string_view status_name(Status status) noexcept;

// A strong reference to the JavaScript value a failure was made from. Letting
// go of it unrefs the reference and deletes it once no count is left; when
// the record is dropped without being thrown, failures of those calls are
// written to standard error.
class Origin {
 public:
  Origin() noexcept = default;
  Origin(napi_env env, napi_ref ref) noexcept : env_(env), ref_(ref) {}
  Origin(Origin&& other) noexcept
      : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
  Origin& operator=(Origin&& other) noexcept {
    if (this != &other) {
      discard();
      env_ = other.env_;
      ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
  }
  Origin(const Origin&) = delete;
  Origin& operator=(const Origin&) = delete;
  ~Origin() { discard(); }

  explicit operator bool() const noexcept { return ref_ != nullptr; }

  // The referenced value; the reference is released (statuses not examined).
  napi_value take() noexcept;

 private:
  void discard() noexcept;

  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
};

// The failure record. Only error_from_exception sets `cause` and `origin`.
// Members are destroyed in reverse order, so dropping a record releases its
// origin before its cause.
struct Failure {
  Failure(Status s, std::string r) noexcept : status(s), reason(std::move(r)) {}

  // A failed Node-API call, with the message of its call site.
  static Failure from_call(napi_status s, std::string reason) noexcept {
    return Failure(status_of(s), std::move(reason));
  }

  Failure(Failure&&) noexcept = default;
  Failure& operator=(Failure&&) noexcept = default;

  Status status;
  std::string reason;
  std::unique_ptr<Failure> cause;
  Origin origin;
};

// A step's output or the failure that stopped it.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  T& value() noexcept { return *std::get_if<0>(&state_); }
  Failure take_failure() noexcept { return std::move(*std::get_if<1>(&state_)); }

 private:
  std::variant<T, Failure> state_;
};

// A record made from a caught JavaScript exception: status GenericFailure,
// the exception's string form as reason, its `cause` property as cause, and
// a reference to the exception as origin.
Failure error_from_exception(napi_env env, napi_value exception);

// The JavaScript value to throw for `failure`: the origin itself when it is an
// error object, otherwise a new Error with `code` and `message` (and `cause`
// when the record has one).
napi_value error_to_value(napi_env env, Failure failure) noexcept;

// Throws `failure` into the environment. A record with the status
// PendingException throws nothing new, and an exception already pending wins
// over the new failure. Afterwards the callback returns a null napi_value.
void throw_error(napi_env env, Failure failure) noexcept;

}  // namespace boundary
