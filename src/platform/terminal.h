// The operator's terminal and the standard handles, as the console uses them:
// a display of character cells, the bytes of the keyboard (or of redirected
// standard input), and standard output. The console reaches the host only
// through these; unit tests hand it fakes (console/fake_console.h).
#pragma once

#include <string_view>

namespace salutron {

// A grid of character cells, rows and columns counted from 1. Output may be
// collected until flush().
class Display {
 public:
  virtual ~Display() = default;
  // The size found when the display was opened, or by followSize.
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  // Takes the terminal's size again, after it was resized.
  virtual void followSize() = 0;
  // Rows 1 to lastRow form the text area, which scrolls by itself; the rows
  // below it stay as they are.
  virtual void setTextArea(int lastRow) = 0;
  virtual void moveTo(int row, int column) = 0;
  // Bytes into the cells from the cursor on, all on the cursor's row; the
  // cursor ends behind the last of them (one past the last column at most).
  virtual void writeCells(std::string_view cells) = 0;
  // The text area moves up one row: its top row is lost and its last row
  // becomes blank. The cursor ends on column 1 of that last row.
  virtual void scrollTextArea() = 0;
  // Rows first to last blanked across the full width; the cursor stays.
  virtual void clearRows(int first, int last) = 0;
  virtual void flush() = 0;
};

// Key bytes: from the terminal in raw mode, or from redirected standard input.
class KeyInput {
 public:
  static constexpr int kEnd = -1;   // the input has ended (sticky)
  static constexpr int kNone = -2;  // no further byte of a key came in time
  // Instead of a byte: the display was resized, or the terminal was taken
  // back after the run was stopped and continued; it wants drawing again.
  static constexpr int kChanged = -3;

  virtual ~KeyInput() = default;
  // Between these two a terminal is in raw mode: no echo, no line editing,
  // Ctrl-C arrives as the byte 03h. They nest: the terminal stays raw until
  // the endKeys of the first beginKeys. Nothing happens for redirected input.
  virtual void beginKeys() = 0;
  virtual void endKeys() = 0;
  // The next byte, waiting for it as long as it takes; kEnd at the end, or
  // kChanged.
  virtual int readByte() = 0;
  // The next byte of a key that sends several: a terminal gives kNone when
  // nothing follows promptly; redirected input simply gives the next byte.
  virtual int readFollowingByte() = 0;
  // Drops the keys typed but not yet read (terminal only).
  virtual void discardTypeAhead() = 0;
  // The pause before the key wait, so that the key that ended the run is
  // let go before the next one counts.
  virtual void pauseBriefly() = 0;
  // Ctrl-Z at a terminal: the run's process group is stopped, as the
  // terminal's own suspend key stops it, with the terminal handed back; once
  // continued, the next byte is kChanged. Nothing for redirected input.
  virtual void suspend() {}
  // False while the process is not in its terminal's foreground process
  // group: reading a key would stop it. Redirected input is always read.
  virtual bool inForeground() = 0;
};

// Standard output as bytes. A redirected one may collect the bytes until
// flush(). After a refused write (the display's own output on the same
// terminal included) nothing more is written.
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() {}
  // The errno of the first refused write; 0 while none was refused.
  virtual int refusedError() const { return 0; }
};

// Writes out what the host's standard output has collected: before input is
// read from a device, so that its prompt is out first.
void flushStandardOutput();

struct ConsoleDevices {
  bool stdinIsTerminal = false;
  bool stdoutIsTerminal = false;
  Display* display = nullptr;  // none when no terminal can be reached
  KeyInput* keys = nullptr;
  StandardOutput* output = nullptr;
  // Whether the locale's character set is UTF-8: asked only when a character
  // is drawn or an answer edited, since reading the locale costs start-up time.
  bool (*utf8)() = nullptr;
  // Standard output is a terminal that cannot be drawn on (TERM unset or
  // "dumb"): stdoutIsTerminal is false, but typing may be echoed there.
  bool stdoutIsPlainTerminal = false;
};

// What the run will do with the console, known from its command line before
// the console is opened.
enum class ConsoleUse {
  // The display at a terminal, bytes elsewhere.
  drawn,
  // The same for the set-up, which when started in the background stops on
  // its first use of the terminal, as any terminal program does, until it is
  // brought to the foreground.
  setup,
  // A door's call: standard output gets the bytes it would get redirected,
  // even at a terminal (whatever TERM says), whose output processing is off
  // for the run so that not even a line feed is changed.
  bytesOnly,
};

// The host's devices, found once: standard output's terminal is the display;
// a run whose standard output is not a terminal draws on none. A terminal
// whose TERM is unset or "dumb" counts as redirected output: it gets no
// escape sequences. A process outside its terminal's foreground process
// group (a background job) gets no terminal at all: it neither draws on it,
// nor changes its modes, nor reads keys in raw mode. Also ignores SIGINT and
// SIGPIPE for the run. Once the run uses a terminal (draws on it, reads keys
// in raw mode, changes a device terminal's modes), every other signal that
// would end the process (SIGXFSZ aside, and any the run was started with
// ignored) restores the terminal, writes out the collected output, starts a
// fresh line and exits with 128 + the signal's number; before that, such a
// signal ends the process as its default, which a shell reports with the same
// status.
ConsoleDevices openHostConsole(ConsoleUse use = ConsoleUse::drawn);

// With standard output redirected and standard input the controlling
// terminal: that terminal as the display, so that answers typed there are
// seen. Nothing when there is no such terminal, or a display already.
Display* openControllingDisplay();

// Hands back what openHostConsole and raw mode changed: the terminal's modes,
// the full scroll region, the visible cursor and the signal dispositions;
// an ending signal's handler stays but from then on acts as the default.
void restoreHostConsole();

}  // namespace salutron
