// The numbered failures the services raise, by name. Their words are in
// failure/messages.cpp.
#pragma once

#include "failure/failure.h"

namespace salutron {

inline constexpr FailureCode kIllegalFunctionCall = 5;
inline constexpr FailureCode kOverflow = 6;
inline constexpr FailureCode kTypeMismatch = 13;
inline constexpr FailureCode kOutOfStringSpace = 14;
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

}  // namespace salutron
