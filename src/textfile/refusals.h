// Which failure a refusal of the host becomes, by what was being done.
#pragma once

#include "failure/failure.h"
#include "platform/files.h"

namespace salutron {

inline constexpr FailureCode kIllegalFunctionCall = 5;
inline constexpr FailureCode kBadFileNumber = 52;  // "Bad file name or number"
inline constexpr FailureCode kFileNotFound = 53;
inline constexpr FailureCode kBadFileMode = 54;
inline constexpr FailureCode kFileAlreadyOpen = 55;
inline constexpr FailureCode kDeviceIoError = 57;
inline constexpr FailureCode kDiskFull = 61;
inline constexpr FailureCode kInputPastEnd = 62;
inline constexpr FailureCode kBadFileName = 64;
inline constexpr FailureCode kTooManyFiles = 67;
inline constexpr FailureCode kDeviceUnavailable = 68;
inline constexpr FailureCode kPermissionDenied = 70;
inline constexpr FailureCode kPathFileAccessError = 75;
inline constexpr FailureCode kPathNotFound = 76;

enum class OpenStep {
  reading,   // opening an existing file to read it
  writing,   // opening an existing file to write it
  creating,  // making a new file (or the new file of a replacement)
};

FailureCode openFailure(FileRefusal refusal, OpenStep step);

// A refused read or write of a channel's buffer, or a refused closing.
FailureCode transferFailure(FileRefusal refusal, bool characterDevice);

// A replacement that could not be put in place.
FailureCode commitFailure(FileRefusal refusal);

}  // namespace salutron
