// What a host operation gives: its value, or the refusal that stopped it.
#pragma once

#include <optional>
#include <utility>

#include "platform/file_refusal.h"

namespace salutron {

template <typename T>
class [[nodiscard]] Result {
 public:
  // Either side converts, so that an operation returns what it has.
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // `refusal` is never FileRefusal::none: a refusal without a reason is
  // told as `other`.
  Result(FileRefusal refusal)  // NOLINT(google-explicit-constructor)
      : refusal_(refusal == FileRefusal::none ? FileRefusal::other : refusal) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // none when there is a value.
  FileRefusal refusal() const { return refusal_; }

  // Only when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T valueOr(T otherwise) const& { return value_ ? *value_ : std::move(otherwise); }
  T valueOr(T otherwise) && { return value_ ? std::move(*value_) : std::move(otherwise); }

 private:
  std::optional<T> value_;
  FileRefusal refusal_ = FileRefusal::none;
};

}  // namespace salutron
