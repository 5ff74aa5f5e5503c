#include "textfile/refusals.h"

namespace salutron {
namespace {

// The conditions that name the same failure whatever was being done.
FailureCode commonFailure(FileRefusal refusal) {
  switch (refusal) {
    case FileRefusal::writeProtected:
    case FileRefusal::sharingConflict:
    case FileRefusal::untrustedLink:
      return kPermissionDenied;
    case FileRefusal::deviceIo:
      return kDeviceIoError;
    case FileRefusal::noSuchDevice:
      return kDeviceUnavailable;
    default:
      return 0;
  }
}

}  // namespace

FailureCode openFailure(FileRefusal refusal, OpenStep step) {
  if (FailureCode common = commonFailure(refusal)) return common;
  switch (refusal) {
    case FileRefusal::noSuchFile:
      return kFileNotFound;
    case FileRefusal::noSuchDirectory:
      return kPathNotFound;
    case FileRefusal::accessDenied:
    case FileRefusal::isDirectory:
    case FileRefusal::notRegularFile:
      return kPathFileAccessError;
    default:
      // Too many open files, no room for a new name, and whatever else the
      // host gives no reason for.
      return step == OpenStep::reading ? kFileNotFound : kTooManyFiles;
  }
}

FailureCode transferFailure(FileRefusal refusal, bool characterDevice) {
  if (characterDevice) return kDeviceIoError;
  if (FailureCode common = commonFailure(refusal)) return common;
  return refusal == FileRefusal::diskFull ? kDiskFull : kPathFileAccessError;
}

FailureCode commitFailure(FileRefusal refusal) {
  // The directory went away under the new file.
  if (refusal == FileRefusal::noSuchFile || refusal == FileRefusal::noSuchDirectory)
    return kPathNotFound;
  return transferFailure(refusal, false);
}

}  // namespace salutron
