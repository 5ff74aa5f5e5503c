#include "failure/failure.h"

#include <string_view>
#include <utility>

namespace salutron {
namespace {

// The outermost scope's place, kept as written: its call site is worked out
// only when a failure needs it, since a scope opens on every service call.
bool siteActive = false;
const char* activeFile = nullptr;
unsigned activeLine = 0;

// FNV-1a over the file's base name, folded to 16 bits: stable from build to
// build and independent of where the source tree lies.
std::uint16_t fileNumber(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

SiteScope::SiteScope(const Where& where) : owner_(!siteActive) {
  if (owner_) {
    siteActive = true;
    activeFile = where.file_name();
    activeLine = where.line();
  }
}

SiteScope::~SiteScope() {
  if (owner_) siteActive = false;
}

CallSite currentCallSite() {
  if (!siteActive) return CallSite{};
  return CallSite{fileNumber(activeFile), static_cast<std::uint16_t>(activeLine)};
}

namespace {
const WayOut* innermostWayOut = nullptr;
}  // namespace

WayOut::WayOut(FailureCode code, const char* text) : outer_(innermostWayOut), code_(code), text_(text) {
  innermostWayOut = this;
}

WayOut::~WayOut() { innermostWayOut = outer_; }

std::string wayOutFor(FailureCode code) {
  for (const WayOut* way = innermostWayOut; way != nullptr; way = way->outer_)
    if (way->code_ == code) return way->text_;
  return {};
}

namespace {
const FailureSubject* innermostSubject = nullptr;
}  // namespace

FailureSubject::FailureSubject(std::string subject) : outer_(innermostSubject), subject_(std::move(subject)) {
  innermostSubject = this;
}

FailureSubject::~FailureSubject() { innermostSubject = outer_; }

std::string currentSubject() { return innermostSubject == nullptr ? std::string() : innermostSubject->subject_; }

void raiseFailure(FailureCode code) { raiseFailure(code, {}); }

void raiseFailure(FailureCode code, std::string detail) {
  throw Failure{code, currentCallSite(), std::move(detail), wayOutFor(code), currentSubject()};
}

}  // namespace salutron
