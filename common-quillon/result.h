// The result of an operation that can fail: the value, or a short text
// saying what went wrong (and, for a failed system call, its errno).
// Fallible operations of the shared layer return one instead of throwing
// or answering a bare bool: decoders of the link (as Parsed<T>), the
// appliance's files, the stores.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace smsgw {

template <class T>
class [[nodiscard]] Result {
 public:
  static Result ok(T value) { return Result(std::move(value), {}, 0); }
  // code is the errno of a failed system call, 0 when no call failed.
  static Result fail(std::string error, int code = 0) {
    return Result(std::nullopt, std::move(error), code);
  }

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  template <class U>
  T value_or(U&& fallback) const& {
    return value_.value_or(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return std::move(value_).value_or(std::forward<U>(fallback));
  }
  // Empty when the value is there.
  const std::string& error() const { return error_; }
  int error_code() const { return code_; }

 private:
  Result(std::optional<T> value, std::string error, int code)
      : value_(std::move(value)), error_(std::move(error)), code_(code) {}
  std::optional<T> value_;
  std::string error_;
  int code_;
};

// Success or a failure, with nothing to return on success.
template <>
class [[nodiscard]] Result<void> {
 public:
  static Result ok() { return Result(true, {}, 0); }
  static Result fail(std::string error, int code = 0) { return Result(false, std::move(error), code); }

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }
  int error_code() const { return code_; }

 private:
  Result(bool ok, std::string error, int code) : ok_(ok), error_(std::move(error)), code_(code) {}
  bool ok_;
  std::string error_;
  int code_;
};

using Status = Result<void>;

}  // namespace smsgw
