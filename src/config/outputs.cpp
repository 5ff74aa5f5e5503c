#include "config/outputs.h"

#include <string>
#include <vector>

#include "config/mode_bits.h"
#include "platform/trust_rule.h"
#include "textfile/devices.h"
#include "textfile/names.h"
#include "textfile/refusals.h"
#include "textfile/resolve.h"

namespace salutron {
namespace {

// Node numbers repeat across file systems, so the device must match too.
bool sameFile(const HandleInfo& a, const HandleInfo& b) { return a.device == b.device && a.node == b.node; }

}  // namespace

void refuseOutput(const Text& output, const std::vector<Text>& inputs, Where where) {
  SiteScope scope(where);
  if (output.empty() || deviceWordOf(output.view())) return;
  PreparedName prepared = tryPrepareName(output.view());
  if (prepared.failure != 0) return;
  HostName host = findOnHost(prepared.name, output.view());
  if (host.failure != 0) return;  // a directory on the way missing: its opening tells
  std::string path = host.path.empty() ? prepared.name : host.path;
  Result<HandleInfo> described = host.exists ? files().describeEntry(host.entry) : FileRefusal::noSuchFile;
  bool found = described.ok();
  HandleInfo info = described.valueOr(HandleInfo{});
  for (const Text& input : inputs) {
    PreparedName named = tryPrepareName(input.view());
    if (named.failure != 0) continue;
    bool same = named.name == prepared.name;
    if (!same && found && info.regularFile) {
      HostName template_ = findOnHost(named.name, input.view());
      if (template_.failure == 0 && template_.exists) {
        Result<HandleInfo> its = files().describeEntry(template_.entry);
        same = its && sameFile(info, *its);
      }
    }
    if (same) raiseFailure(kFileAlreadyOpen, path + ": is a template; name another output");
  }
  if (!host.exists) return;
  FileRefusal refusal = described.refusal();
  if (refusal == FileRefusal::untrustedLink)
    raiseFailure(openFailure(refusal, OpenStep::writing), hostDetail(host.path, refusal));
  if (refusal != FileRefusal::none) return;  // a link to nothing is made through; the rest its opening tells
  if (info.directory || (!info.regularFile && !info.characterDevice)) {
    refusal = info.directory ? FileRefusal::isDirectory : FileRefusal::notRegularFile;
    raiseFailure(openFailure(refusal, OpenStep::writing), hostDetail(host.path, refusal));
  }
  // A file there is taken now, as its writing will take it: one the call may
  // not write (read-only, another's, a lease on it, a link whose owner could
  // not write it) fails before the count, not after. Only its owner may take
  // a lease on a file: the caller's own, writable, needs no try where no
  // link of another can have led to it.
  const TrustRule* rule = files().trust();
  bool othersLinks = rule != nullptr && rule->followsOthersLinks();
  if (!info.regularFile || (info.ownedByCaller && (info.permissions & kOwnerWrite) != 0 && !othersLinks)) return;
  refusal = files().open(host.entry, FileAccess::writeOnly).refusal();
  if (refusal != FileRefusal::none && refusal != FileRefusal::noSuchFile)
    raiseFailure(openFailure(refusal, OpenStep::writing), hostDetail(host.path, refusal));
}

void refuseSteeredTemplates(const std::vector<Text>& templates, Where where) {
  SiteScope scope(where);
  const TrustRule* rule = files().trust();
  if (rule == nullptr || !rule->wantsWay()) return;
  for (const Text& name : templates) {
    PreparedName prepared = tryPrepareName(name.view());
    if (prepared.failure != 0) continue;
    HostName host = findOnHost(prepared.name, name.view());
    if (host.failure != 0 || !host.exists) continue;
    FileRefusal refusal = files().open(host.entry, FileAccess::readOnly).refusal();
    if (refusal == FileRefusal::outOfReach || refusal == FileRefusal::untrustedLink)
      raiseFailure(openFailure(refusal, OpenStep::reading), hostDetail(host.path, refusal));
  }
}

}  // namespace salutron
