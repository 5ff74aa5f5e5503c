// Failures: the one way an operation says it cannot be carried out.
//
// A service that fails throws a Failure; nothing between the service and the
// top of the program catches it (the answer trap of askText and the set-up's
// forecast of a template, app/setup_warnings.cpp, aside), so every failure
// ends the run with the report of failure/report.h.
#pragma once

#include <cstdint>
#include <string>

namespace salutron {

using FailureCode = std::uint16_t;

// Codes outside the numbered range 1..255.
inline constexpr FailureCode kBreakCode = 0x800D;

// Where a failing call was made from the program's own code: a number for the
// source file and the line of the call, shown as SSSS:OOOO in the report.
struct CallSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

struct Failure {
  FailureCode code;
  CallSite site;
  // The host's side of it, for standard error: the path concerned, the
  // system's reason and the way out; empty when there is nothing to add.
  std::string detail;
  // What the sysop can do about it, from the stage that ran into it.
  std::string wayOut;
  // What it is about, when the detail cannot tell: the file and line the
  // stage was reading ("/srv/bbs/SALUTRON.CFG line 1").
  std::string subject;
};

// The place of a call, taken where the call is written: a default argument
// `Where where = Where::current()` records the caller's file and line. (Our
// own, because not every compiler we build with has std::source_location.)
class Where {
 public:
  static constexpr Where current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return Where(file, line);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  constexpr Where(const char* file, unsigned line) : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};

// A failure's location is the service call that a stage, or the set-up
// dialogue, made: the file and line of its call to a console, text-file or
// text operation. Every public service operation takes
// `Where where = Where::current()` as its last argument and opens a SiteScope
// with it; stage functions take no Where. Only the outermost scope counts, so
// a failure deep inside a service names the stage's call, not the service's
// own inner calls, and two different calls give two different locations.
// The location is the same on every run and in every build of the same source.
class SiteScope {
 public:
  explicit SiteScope(const Where& where);
  ~SiteScope();
  SiteScope(const SiteScope&) = delete;
  SiteScope& operator=(const SiteScope&) = delete;

 private:
  bool owner_;
};

// The call site of the outermost service operation now running; {0,0} when none.
CallSite currentCallSite();

// While it lives, a failure of `code` raised under it carries `text` as its
// way out: a stage's knowledge of what the file it reads is for. The
// innermost one for a code counts.
class WayOut {
 public:
  WayOut(FailureCode code, const char* text);
  ~WayOut();
  WayOut(const WayOut&) = delete;
  WayOut& operator=(const WayOut&) = delete;

 private:
  friend std::string wayOutFor(FailureCode code);
  const WayOut* outer_;
  FailureCode code_;
  const char* text_;
};

std::string wayOutFor(FailureCode code);

// While it lives, every failure raised under it is about `subject` (a file
// and the line of it the stage is working on), which its line on standard
// error names first. The innermost one counts.
class FailureSubject {
 public:
  explicit FailureSubject(std::string subject);
  ~FailureSubject();
  FailureSubject(const FailureSubject&) = delete;
  FailureSubject& operator=(const FailureSubject&) = delete;

 private:
  friend std::string currentSubject();
  const FailureSubject* outer_;
  std::string subject_;
};

std::string currentSubject();

[[noreturn]] void raiseFailure(FailureCode code);
[[noreturn]] void raiseFailure(FailureCode code, std::string detail);

}  // namespace salutron
