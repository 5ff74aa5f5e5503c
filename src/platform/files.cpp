// The handles of the files seam, whatever host stands behind them.
#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/host_path.h"

namespace salutron {

const std::string& DirectoryHandle::path() const {
  static const std::string kNone;
  return held_ ? held_->path() : kNone;
}

const std::optional<RefusedLink>& DirectoryHandle::refusedLink() const {
  static const std::optional<RefusedLink> kNone;
  return held_ ? held_->refusedLink() : kNone;
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : host_(std::exchange(other.host_, nullptr)), number_(std::exchange(other.number_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (host_ != nullptr) host_->giveBack(number_);
    host_ = std::exchange(other.host_, nullptr);
    number_ = std::exchange(other.number_, -1);
  }
  return *this;
}

// A handle that ends without a close has nobody to tell the answer to.
FileHandle::~FileHandle() {
  if (host_ != nullptr) host_->giveBack(number_);
}

FileRefusal Files::close(FileHandle handle) {
  if (handle.host_ == nullptr) return FileRefusal::none;
  Files* host = std::exchange(handle.host_, nullptr);
  return host->giveBack(std::exchange(handle.number_, -1));
}

std::string Replacement::newPath() const { return joinedPath(directory.path(), newName); }

std::string Replacement::targetPath() const { return joinedPath(directory.path(), targetName); }

namespace {

// The service slot that tests and the program install the call's files in.
Files* activeFiles = nullptr;

}  // namespace

Files& files() {
  if (activeFiles == nullptr) {
    std::fputs("salutron: no files installed for the call\n", stderr);
    std::abort();
  }
  return *activeFiles;
}

Files*& filesSlot() { return activeFiles; }

}  // namespace salutron
