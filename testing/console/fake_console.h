// Fakes of the console's devices for unit tests: a display of cells, keys
// from a list of bytes, and standard output collected as bytes.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console_state.h"
#include "platform/terminal.h"

namespace salutron::testing {

class FakeDisplay final : public Display {
 public:
  FakeDisplay(int columns, int rows) : columns_(columns), rows_(rows), lastTextRow_(rows), cells_(rows, blankRow()) {}

  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  // The size changes when followSize is next called, as a terminal's does.
  void resize(int columns, int rows) {
    newColumns_ = columns;
    newRows_ = rows;
  }
  void followSize() override {
    if (newColumns_ == 0) return;
    columns_ = newColumns_;
    rows_ = newRows_;
    cells_.resize(rows_);
    for (auto& row : cells_) row.resize(columns_, " ");
    row_ = std::min(row_, rows_);
    column_ = std::min(column_, columns_);
  }
  void setTextArea(int lastRow) override {
    lastTextRow_ = lastRow;
    ++textAreas;
  }
  void moveTo(int row, int column) override {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
      ADD_FAILURE() << "cursor moved off the display: " << row << "," << column;
      return;
    }
    row_ = row;
    column_ = column;
  }
  // With `utf8`, a lead byte and its continuation bytes fill one cell; the
  // tests' wide characters are CJK, so a sequence led by E1h or above fills two.
  void writeCells(std::string_view cells) override {
    for (std::size_t at = 0; at < cells.size();) {
      std::size_t size = 1;
      int width = 1;
      auto lead = static_cast<unsigned char>(cells[at]);
      if (utf8 && lead >= 0xC0) {
        while (at + size < cells.size() && (static_cast<unsigned char>(cells[at + size]) & 0xC0) == 0x80) ++size;
        width = lead >= 0xE1 ? 2 : 1;
      }
      // The console never asks for more than the rest of the row.
      if (column_ + width - 1 > columns_) {
        ADD_FAILURE() << "cells past the end of row " << row_;
        return;
      }
      cells_[row_ - 1][column_ - 1] = std::string(cells.substr(at, size));
      if (width == 2) cells_[row_ - 1][column_] = "";
      column_ += width;
      at += size;
    }
  }
  void scrollTextArea() override {
    cells_.erase(cells_.begin());
    cells_.insert(cells_.begin() + (lastTextRow_ - 1), blankRow());
    row_ = lastTextRow_;
    column_ = 1;
    ++scrolls;
  }
  void clearRows(int first, int last) override {
    for (int row = first; row <= last; ++row) cells_[row - 1] = blankRow();
  }
  void flush() override { ++flushes; }

  // Row `row` without its trailing blanks.
  std::string row(int row) const {
    std::string text;
    for (const auto& cell : cells_[row - 1]) text += cell;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  void fill(char byte) {
    for (auto& text : cells_) text.assign(columns_, std::string(1, byte));
  }

  bool utf8 = false;
  int scrolls = 0;
  int flushes = 0;
  int textAreas = 0;

 private:
  std::vector<std::string> blankRow() const { return std::vector<std::string>(columns_, " "); }

  int columns_;
  int rows_;
  int newColumns_ = 0;
  int newRows_ = 0;
  int lastTextRow_;
  std::vector<std::vector<std::string>> cells_;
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
  // The display changed at this point of the typing.
  void change() { bytes_.push_back(kChanged); }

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
        console(consoleOn(
            ConsoleDevices{stdinIsConsole, stdoutIsConsole, withDisplay ? &display : nullptr, &keys, &output})),
        scope(console) {}

  FakeDisplay display;
  FakeKeys keys;
  FakeOutput output;
  Console console;
  ScopedConsole scope;
};

}  // namespace salutron::testing
