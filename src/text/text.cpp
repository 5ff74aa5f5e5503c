/*
 * Keeps byte strings whose lengths are charged to whichever store the active pointer names at that
 * moment. Constructing or copying charges the store, destruction releases, and a move hands over
 * the bytes together with their charge. The functions that join, cut, repeat or trim build their
 * result as a new Text, so its constructor makes the final length and room checks. overwriteAt
 * instead edits its target in place.
 */
#include "text/text.h"

#include <algorithm>

#include "failure/codes.h"

namespace salutron {
namespace {

// Constant-initialised, so that texts made during static initialisation in
// other files find the store ready.
constinit TextStore runStore(kTextStoreCapacity);
constinit TextStore* activeStore = &runStore;

}  // namespace

void TextStore::charge(std::size_t bytes) {
  // used_ never exceeds capacity_, so this subtraction cannot wrap, while used_ + bytes might.
  // With 39 of 43 bytes used, 4 more fit and 5 raise, leaving used_ unchanged.
  if (bytes > capacity_ - used_) raiseFailure(kOutOfStringSpace);
  used_ += bytes;
}

TextStore& textStore() { return *activeStore; }

TextStore*& textStoreSlot() { return activeStore; }

Text::Text(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(kMaxTextLength)) raiseFailure(kIllegalFunctionCall);
  textStore().charge(bytes.size());
  bytes_.assign(bytes);
}

void Text::assign(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(kMaxTextLength)) raiseFailure(kIllegalFunctionCall);
  // Charged while the old bytes still count, so a raise leaves the value and its charge intact.
  // Replacing 30 bytes by 20 therefore needs 20 free.
  textStore().charge(bytes.size());
  textStore().release(bytes_.size());
  bytes_.assign(bytes);
}

Text::Text(const Text& other) : Text(std::string_view(other.bytes_)) {}

// The source must end up empty: any bytes it kept would be released a second time by its
// destructor.
Text::Text(Text&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

Text& Text::operator=(const Text& other) {
  // Self-assignment would otherwise need room for a second copy and could raise.
  if (this != &other) {
    textStore().charge(other.bytes_.size());
    textStore().release(bytes_.size());
    bytes_ = other.bytes_;
  }
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    textStore().release(bytes_.size());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

Text::~Text() { textStore().release(bytes_.size()); }

Text concatText(const Text& a, const Text& b, Where where) {
  SiteScope scope(where);
  // Two longest texts sum to 65,534, well inside 32 bits.
  if (a.length() + b.length() > kMaxTextLength) raiseFailure(kIllegalFunctionCall);
  std::string joined;
  joined.reserve(a.view().size() + b.view().size());
  joined.append(a.view()).append(b.view());
  return Text(joined);
}

Ordering compareText(const Text& first, const Text& second) {
  // std::string_view compares through char_traits<char>, which compares as
  // unsigned char: exactly the byte order wanted here.
  int result = first.view().compare(second.view());
  if (result < 0) return Ordering::less;
  if (result > 0) return Ordering::greater;
  return Ordering::equal;
}

std::int32_t findText(const Text& text, const Text& pattern) {
  // Tested before the pattern, so an empty text gives 0 even for an empty pattern.
  if (text.empty()) return 0;
  if (pattern.empty()) return 1;
  auto position = text.view().find(pattern.view());
  return position == std::string_view::npos ? 0 : static_cast<std::int32_t>(position) + 1;
}

Text leftPart(const Text& text, std::int32_t count, Where where) {
  SiteScope scope(where);
  if (count < 0) raiseFailure(kIllegalFunctionCall);
  return Text(text.view().substr(0, static_cast<std::size_t>(std::min(count, text.length()))));
}

Text rightPart(const Text& text, std::int32_t count, Where where) {
  SiteScope scope(where);
  if (count < 0) raiseFailure(kIllegalFunctionCall);
  // For "hello" and 2, kept is 2 and the cut starts at 3, giving "lo"; a larger count keeps the
  // whole text.
  std::int32_t kept = std::min(count, text.length());
  return Text(text.view().substr(static_cast<std::size_t>(text.length() - kept)));
}

std::int32_t textLength(const Text& text) { return text.length(); }

Text repeatChar(std::int32_t count, const Text& text, Where where) {
  SiteScope scope(where);
  if (text.empty() || count < 0) raiseFailure(kIllegalFunctionCall);
  if (count > kMaxTextLength) raiseFailure(kIllegalFunctionCall);  // before building it
  return Text(std::string(static_cast<std::size_t>(count), static_cast<char>(text.at(0))));
}

void overwriteAt(Text& target, std::int32_t start, std::int32_t length, const Text& source, Where where) {
  SiteScope scope(where);
  if (start < 1 || length < 0 || start > target.length()) raiseFailure(kIllegalFunctionCall);
  // Same number of bytes out and in, so the length and the store's charge stay right. For "13:05",
  // start 4, length 5 and a six-byte source, k is min(5, 2, 6) = 2.
  std::int32_t k = std::min({length, target.length() - start + 1, source.length()});
  target.bytes_.replace(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(k),
                        source.view().substr(0, static_cast<std::size_t>(k)));
}

Text trimLeading(const Text& text, Where where) {
  SiteScope scope(where);
  auto first = text.view().find_first_not_of(' ');
  // A text of blanks only has no first byte to keep, and substr would throw on npos.
  return first == std::string_view::npos ? Text() : Text(text.view().substr(first));
}

Text trimTrailing(const Text& text, Where where) {
  SiteScope scope(where);
  auto last = text.view().find_last_not_of(' ');
  return last == std::string_view::npos ? Text() : Text(text.view().substr(0, last + 1));
}

}  // namespace salutron
