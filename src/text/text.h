// Text values: byte strings of 0 to 32,767 bytes, any byte allowed, compared
// as unsigned bytes. Every new value is charged to one bounded store, which
// raises failure 14 ("Out of string space") when it has no room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "failure/failure.h"
#include "platform/scoped_install.h"

namespace salutron {

inline constexpr std::int32_t kMaxTextLength = 32767;

// The run-wide store of text values. It only counts bytes: each live Text is
// charged its length, and releases it when it goes away.
class TextStore {
 public:
  explicit constexpr TextStore(std::size_t capacity) : capacity_(capacity) {}
  std::size_t used() const { return used_; }
  void charge(std::size_t bytes);  // raises 14 when there is no room
  // Saturates at zero: a value made under another store (a test's
  // ScopedTextStore) may be released here.
  void release(std::size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

 private:
  std::size_t capacity_;
  std::size_t used_ = 0;
};

inline constexpr std::size_t kTextStoreCapacity = 4u << 20;  // 4 MiB

TextStore& textStore();

// The store textStore() gives; ScopedTextStore swaps it.
TextStore*& textStoreSlot();

// Replaces the run-wide store for the lifetime of the object (tests).
class ScopedTextStore {
 public:
  explicit ScopedTextStore(std::size_t capacity) : store_(capacity), installed_(store_) {}

 private:
  TextStore store_;
  ScopedInstall<TextStore, textStoreSlot> installed_;
};

class Text {
 public:
  Text() = default;
  // A literal or any byte string: raises 5 when it is longer than 32,767
  // bytes, then 14 when the store has no room for it.
  Text(std::string_view bytes);                               // NOLINT(google-explicit-constructor)
  Text(const char* bytes) : Text(std::string_view(bytes)) {}  // NOLINT
  Text(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  // Raises as the constructor does; the storage is reused.
  void assign(std::string_view bytes);
  std::string_view view() const { return bytes_; }
  std::int32_t length() const { return static_cast<std::int32_t>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  unsigned char at(std::int32_t index) const {
    return static_cast<unsigned char>(bytes_[static_cast<std::size_t>(index)]);
  }

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }

 private:
  friend void overwriteAt(Text& target, std::int32_t start, std::int32_t length, const Text& source, Where where);
  std::string bytes_;
};

enum class Ordering { less, equal, greater };

Text concatText(const Text& a, const Text& b, Where where = Where::current());
Ordering compareText(const Text& first, const Text& second);
std::int32_t findText(const Text& text, const Text& pattern);
Text leftPart(const Text& text, std::int32_t count, Where where = Where::current());
Text rightPart(const Text& text, std::int32_t count, Where where = Where::current());
std::int32_t textLength(const Text& text);
Text repeatChar(std::int32_t count, const Text& text, Where where = Where::current());
void overwriteAt(Text& target, std::int32_t start, std::int32_t length, const Text& source,
                 Where where = Where::current());
Text trimLeading(const Text& text, Where where = Where::current());
Text trimTrailing(const Text& text, Where where = Where::current());

}  // namespace salutron
