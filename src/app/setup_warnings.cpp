#include "app/setup_warnings.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "details/counter.h"
#include "textfile/look.h"

namespace salutron {
namespace {

// The digits on either side of the point that a double carries exactly:
// a number within them is counted on without rounding.
constexpr std::size_t kExactDigits = 15;

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "-5" or "12.7": counted on as a number, without the risk of an overflow or
// a type mark, so the next caller's number can be shown.
bool plainDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "0" : text.substr(dot + 1);
  return allDigits(whole) && allDigits(fraction) && whole.size() <= kExactDigits && fraction.size() <= kExactDigits;
}

void warn(const std::string& text) { noteOnStandardError("salutron: warning: " + text + "\n"); }

void warnAboutNumber(const SettingsRecord& stored) {
  std::string_view number = stored.callerNumber.view();
  if (number.empty() || allDigits(number)) return;
  std::string text = "the starting number \"" + std::string(number) + "\" is not a whole number";
  if (plainDecimal(number))
    text += ": the next caller would be the " + std::string(ordinal(advanceCounter(stored, false)).view());
  warn(text + " (answer with the last caller's number, such as 0)");
}

// The template `fileName` in the template directory `directory` (line 3).
// False when the finding is the directory's, so that it is told once.
bool warnAboutTemplate(const Text& directory, const char* fileName) {
  FileLook look = lookAtTextFile(concatText(directory, fileName));
  switch (look.finding) {
    case Finding::fine: return true;
    case Finding::badName:
      warn("line 3 of SALUTRON.CFG, " + std::string(directory.view()) + ": " + look.reason +
           "; a call would fail with 64 Bad file name after counting the caller");
      return false;
    case Finding::noDirectory:
      warn(look.where + ": " + look.reason + "; a call would fail with 76 Path not found after counting the caller");
      return false;
    case Finding::missing:
      warn(look.where + ": " + look.reason + "; a call would fail with 53 File not found after counting the caller");
      return true;
    case Finding::notAFile:
      warn(look.where + ": " + look.reason +
           "; a call would fail with 75 Path/File access error after counting the caller");
      return true;
    case Finding::lineFeedLines:
      warn(look.where + ": " + look.reason + " (convert it to CR LF: sed -i 's/\\r\\?$/\\r/' FILE)");
      return true;
  }
  return true;
}

}  // namespace

void warnAboutSetup(const SettingsRecord& stored) {
  warnAboutNumber(stored);
  if (warnAboutTemplate(stored.templateDir, kPlainTemplateName))
    warnAboutTemplate(stored.templateDir, kColourTemplateName);
}

}  // namespace salutron
