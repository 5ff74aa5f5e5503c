#include "app/setup_warnings.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "app/template_directory.h"
#include "console/console.h"
#include "details/counter.h"
#include "failure/codes.h"
#include "failure/messages.h"
#include "failure/report.h"
#include "text/number.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

void warn(const std::string& text) { noteOnStandardError("salutron: warning: " + text + "\n"); }

// "13 Type mismatch": a failure as the warnings name it.
std::string failureNamed(FailureCode code) { return std::to_string(code) + " " + std::string(failureMessage(code)); }

// What a call today would do with the starting number: fail, or show the
// next caller as something other than a whole number in plain digits.
void warnAboutNumber(const SettingsRecord& stored) {
  std::string_view number = stored.callerNumber.view();
  if (number.empty()) return;
  std::string named = "the starting number \"" + std::string(number) + "\"";
  const std::string cure = " (answer with the last caller's number, such as 0)";
  NumberReading reading = readNumber(number);
  if (reading.failure != 0) {
    warn(named + " cannot be counted on: " + reading.reason + "; a call today would fail with " +
         failureNamed(reading.failure) + " without counting" + cure);
    return;
  }
  Text next = advanceCounter(stored, false);
  std::string nextCaller = "the next caller would be the " + std::string(ordinal(next).view());
  if (reading.used < number.size()) {
    std::string value(trimLeading(formatDouble(reading.value)).view());
    warn(named + " is not all a number: a call reads it as " + value + ", so " + nextCaller + cure);
  } else if (next.view().find('D') != std::string_view::npos) {
    warn(named + " is too large to be shown in plain digits: " + nextCaller + cure);
  } else if (parseNumber(next) == reading.value) {
    warn(named + " is too large to count on, adding 1 no longer changes it: every caller would be the " +
         std::string(ordinal(next).view()) + cure);
  } else if (reading.value < 0) {
    warn(named + " is below 0: " + nextCaller + cure);
  } else if (reading.value != std::floor(reading.value)) {
    warn(named + " is not a whole number: " + nextCaller + cure);
  }
}

// What a call meets opening and reading a template, found by doing just
// that with the call's own reader: the failure it would end with, if any,
// and whether the template's first line ends in LF alone. Here, and only
// here besides the top of the run, a failure is caught: it is the forecast.
struct TemplateForecast {
  std::optional<Failure> failure;
  std::string hostPath;
  bool lineFeedLines = false;
};

TemplateForecast readAsACallWould(const Text& name) {
  constexpr int kChannel = 1;
  TemplateForecast forecast;
  try {
    openForReading(name, kChannel);
    forecast.hostPath = openHostPath(kChannel);
    Text line;
    for (bool first = true; !atEnd(kChannel); first = false) {
      readLineInto(kChannel, line);
      if (first && line.view().find('\n') != std::string_view::npos) forecast.lineFeedLines = true;
    }
  } catch (const Failure& failure) {
    forecast.failure = failure;
  }
  closeChannel(kChannel);
  return forecast;
}

// False when the finding is the directory's, so that it is told once.
bool warnAboutTemplate(const Text& name) {
  TemplateForecast forecast = readAsACallWould(name);
  if (const std::optional<Failure>& failure = forecast.failure) {
    std::string what = failure->detail.empty() ? std::string(failureMessage(failure->code)) : failure->detail;
    warn(what + "; a call would fail with " + failureNamed(failure->code) + " after counting the caller");
    return failure->code != kPathNotFound;
  }
  if (forecast.lineFeedLines)
    warn(forecast.hostPath +
         ": its lines end in LF alone, so a call reads it as one line (convert it to CR LF: sed -i "
         "'s/\\r\\?$/\\r/' FILE)");
  return true;
}

}  // namespace

void warnAboutSetup(const SettingsRecord& stored) {
  warnAboutNumber(stored);
  if (NameVerdict verdict = judgeTemplateDirectory(stored.templateDir); verdict.failure != 0) {
    warn("line 3 of SALUTRON.CFG, " + excerpt(stored.templateDir.view()) + ": " + verdict.reason +
         "; a call would fail with " + failureNamed(verdict.failure) + " without counting the caller");
    return;
  }
  if (warnAboutTemplate(concatText(stored.templateDir, kPlainTemplateName)))
    warnAboutTemplate(concatText(stored.templateDir, kColourTemplateName));
}

}  // namespace salutron
