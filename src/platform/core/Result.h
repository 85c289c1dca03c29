#pragma once
// The error style of new code: a function that can fail returns Result<T>, a value or the reason
// it could not be made (a short text for logs and tests, never shown to the user as it is and
// never holding a secret). Result<void> reports success or a reason only.
#include <optional>
#include <string>
#include <utility>

namespace lumo::platform {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts to a success
  static Result failure(std::string reason) { return Result(Failed{std::move(reason)}); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only on success.
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  const T* operator->() const { return &*value_; }
  T valueOr(T fallback) const { return ok() ? *value_ : std::move(fallback); }
  // Empty on success.
  const std::string& reason() const { return reason_; }

 private:
  struct Failed {
    std::string reason;
  };
  explicit Result(Failed f) : reason_(std::move(f.reason)) {}
  std::optional<T> value_;
  std::string reason_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  static Result failure(std::string reason) {
    Result r;
    r.failed_ = true;
    r.reason_ = std::move(reason);
    return r;
  }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

}  // namespace lumo::platform
