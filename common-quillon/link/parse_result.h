// The result of decoding bytes that came from another process or a file:
// either the value or a short text saying what was wrong with the input.
// Decoders of the link never throw and never read past what they were given.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace smsgw::link {

template <class T>
class [[nodiscard]] Parsed {
 public:
  static Parsed ok(T value) { return Parsed(std::move(value), {}); }
  static Parsed fail(std::string error) { return Parsed(std::nullopt, std::move(error)); }

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  // Empty when the value is there.
  const std::string& error() const { return error_; }

 private:
  Parsed(std::optional<T> value, std::string error)
      : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::string error_;
};

}  // namespace smsgw::link
