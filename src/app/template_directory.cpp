/*
 * Joins each template name to the directory text as it stands and judges the result as a name,
 * stopping at the first failure; the host's files are not consulted here.
 */
#include "app/template_directory.h"

#include <string>
#include <string_view>

#include "failure/codes.h"
#include "failure/report.h"

namespace salutron {
namespace {

// An empty directory counts as ended, since the template's name then stands alone.
bool endsInSeparator(std::string_view directory) {
  return directory.empty() || directory.back() == '\\' || directory.back() == '/' || directory.back() == ':';
}

}  // namespace

NameVerdict judgeTemplateDirectory(const Text& directory) {
  std::string_view written = directory.view();
  for (std::string_view name : {kPlainTemplateName, kColourTemplateName}) {
    // Checked before joining: with the 12 bytes of "SALUTRON.bbs", a directory of 32,755 bytes
    // still fits and one of 32,756 does not.
    if (written.size() + name.size() > static_cast<std::size_t>(kMaxTextLength))
      return {kIllegalFunctionCall, "the template directory is " + std::to_string(written.size()) +
                                        " bytes long, with no room left for " + std::string(name) +
                                        " in a name of at most 32,767 bytes"};
    NameVerdict joined = judgeName(std::string(written) + std::string(name));
    if (joined.failure == 0) continue;
    // Without its backslash the directory runs into the template's name:
    // "DISPLAYSALUTRON.bbs".
    if (!endsInSeparator(written)) {
      // A second try with the backslash added shows whether its absence is the only fault; the
      // code returned stays that of the name as stored.
      NameVerdict separated = judgeName(std::string(written) + "\\" + std::string(name));
      if (separated.failure == 0)
        return {joined.failure, "the template directory must end in a backslash, as salutron /INIT writes it: " +
                                    excerpt(written) + "\\"};
      return {joined.failure, separated.reason + ", and the template directory must end in a backslash"};
    }
    return joined;
  }
  return {};
}

}  // namespace salutron
