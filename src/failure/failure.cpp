#include "failure/failure.h"

#include <string_view>

namespace salutron {
namespace {

bool siteActive = false;
CallSite activeSite;

// FNV-1a over the file's base name, folded to 16 bits: stable from build to
// build and independent of where the source tree lies.
std::uint16_t fileNumber(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

CallSite callSiteOf(const Where& where) {
  return CallSite{fileNumber(where.file_name()), static_cast<std::uint16_t>(where.line())};
}

SiteScope::SiteScope(const Where& where) : owner_(!siteActive) {
  if (owner_) {
    siteActive = true;
    activeSite = callSiteOf(where);
  }
}

SiteScope::~SiteScope() {
  if (owner_) siteActive = false;
}

CallSite currentCallSite() { return siteActive ? activeSite : CallSite{}; }

void raiseFailure(FailureCode code) { throw Failure{code, currentCallSite()}; }

}  // namespace salutron
