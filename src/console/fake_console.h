// Fakes of the console's devices for unit tests: a display of cells, keys
// from a list of bytes, and standard output collected as bytes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console_state.h"
#include "platform/terminal.h"

namespace salutron::testing {

class FakeDisplay final : public Display {
 public:
  FakeDisplay(int columns, int rows)
      : columns_(columns), rows_(rows), lastTextRow_(rows), cells_(rows, std::string(columns, ' ')) {}

  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  void setTextArea(int lastRow) override { lastTextRow_ = lastRow; }
  void moveTo(int row, int column) override {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
      ADD_FAILURE() << "cursor moved off the display: " << row << "," << column;
      return;
    }
    row_ = row;
    column_ = column;
  }
  void writeCells(std::string_view cells) override {
    // The console never asks for more than the rest of the row.
    if (column_ + static_cast<int>(cells.size()) - 1 > columns_) {
      ADD_FAILURE() << "cells past the end of row " << row_;
      return;
    }
    cells_[row_ - 1].replace(column_ - 1, cells.size(), cells);
    column_ += static_cast<int>(cells.size());
  }
  void scrollTextArea() override {
    cells_.erase(cells_.begin());
    cells_.insert(cells_.begin() + (lastTextRow_ - 1), std::string(columns_, ' '));
    row_ = lastTextRow_;
    column_ = 1;
    ++scrolls;
  }
  void clearRows(int first, int last) override {
    for (int row = first; row <= last; ++row) cells_[row - 1].assign(columns_, ' ');
  }
  void flush() override { ++flushes; }

  // Row `row` without its trailing blanks.
  std::string row(int row) const {
    const std::string& text = cells_[row - 1];
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  void fill(char byte) {
    for (auto& text : cells_) text.assign(columns_, byte);
  }

  int scrolls = 0;
  int flushes = 0;

 private:
  int columns_;
  int rows_;
  int lastTextRow_;
  std::vector<std::string> cells_;
  int row_ = 1;
  int column_ = 1;
};

// Bytes as a terminal or redirected input would deliver them. kNone in the
// list stands for a pause: readFollowingByte gives it, readByte skips it.
class FakeKeys final : public KeyInput {
 public:
  void feed(std::string_view bytes) {
    for (unsigned char byte : bytes) bytes_.push_back(byte);
  }
  void pause() { bytes_.push_back(kNone); }

  void beginKeys() override { ++begun; }
  void endKeys() override { ++ended; }
  int readByte() override {
    while (!bytes_.empty() && bytes_.front() == kNone) bytes_.pop_front();
    return take();
  }
  int readFollowingByte() override { return take(); }
  // Drops what was typed up to the next pause: what comes after it is typed
  // later.
  void discardTypeAhead() override {
    while (!bytes_.empty()) {
      int byte = bytes_.front();
      bytes_.pop_front();
      if (byte == kNone) break;
      ++discarded;
    }
  }

  void pauseBriefly() override { ++pauses; }

  bool inForeground() override { return foreground; }

  bool foreground = true;
  int begun = 0;
  int ended = 0;
  int discarded = 0;
  int pauses = 0;

 private:
  int take() {
    if (bytes_.empty()) return kEnd;
    int byte = bytes_.front();
    bytes_.pop_front();
    return byte;
  }
  std::deque<int> bytes_;
};

class FakeOutput final : public StandardOutput {
 public:
  void write(std::string_view bytes) override {
    for (char byte : bytes) {
      out += byte;
      ++writes;
    }
  }
  std::string out;
  int writes = 0;
};

// A console on fakes, installed for the lifetime of the object.
struct FakeConsole {
  FakeConsole(bool stdinIsConsole, bool stdoutIsConsole, bool withDisplay = true, int columns = 80, int rows = 25)
      : display(columns, rows),
        console(consoleOn(ConsoleDevices{stdinIsConsole, stdoutIsConsole, withDisplay ? &display : nullptr, &keys,
                                         &output})),
        scope(console) {}

  FakeDisplay display;
  FakeKeys keys;
  FakeOutput output;
  Console console;
  ScopedConsole scope;
};

}  // namespace salutron::testing
