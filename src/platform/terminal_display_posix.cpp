// The display on a terminal: cursor placement, erasing and the text area's
// scroll region, collected until flush (sequences: terminal_posix.h).
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/terminal_posix.h"

namespace salutron::posix {

// The terminal's size, when it tells one.
void sizeOf(int fd, int& columns, int& rows);

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;

template <typename... Numbers>
std::string sequence(const char* format, Numbers... numbers) {
  char text[32];
  std::snprintf(text, sizeof text, format, numbers...);
  return text;
}

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(int fd, int columns, int rows) : fd_(fd), columns_(columns), rows_(rows), lastTextRow_(rows) {}

  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  void followSize() override { sizeOf(fd_, columns_, rows_); }

  void setTextArea(int lastRow) override {
    lastTextRow_ = lastRow;
    pending_ += sequence(kTextArea, lastRow);
    textAreaRow = lastRow;
    textAreaSet = 1;
  }

  void moveTo(int row, int column) override { pending_ += sequence(kCursorTo, row, column); }

  void writeCells(std::string_view cells) override { pending_ += cells; }

  void scrollTextArea() override {
    moveTo(lastTextRow_, 1);
    pending_ += '\n';
  }

  void clearRows(int first, int last) override {
    if (first <= 1 && last >= rows_) {
      pending_ += kEraseDisplay;
      return;
    }
    for (int row = first; row <= last; ++row) {
      moveTo(row, 1);
      pending_ += kEraseRow;
    }
  }

  void flush() override {
    if (fd_ == STDOUT_FILENO) {
      writeStandardOutput(pending_.data(), pending_.size());
    } else {
      writeAll(fd_, pending_.data(), pending_.size());  // the controlling terminal: nothing to report to
    }
    pending_.clear();
  }

 private:
  int fd_;
  int columns_;
  int rows_;
  int lastTextRow_;
  std::string pending_;
};

}  // namespace

void sizeOf(int fd, int& columns, int& rows) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    // A text area needs a row above the bottom row.
    rows = size.ws_row < 2 ? 2 : size.ws_row;
  }
}

Display* openTerminalDisplay(int fd) {
  int columns = kDefaultColumns;
  int rows = kDefaultRows;
  sizeOf(fd, columns, rows);
  static TerminalDisplay display(fd, columns, rows);
  return &display;
}

}  // namespace salutron::posix
