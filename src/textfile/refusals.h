// Which failure a refusal of the host becomes, by what was being done.
#pragma once

#include <cstdint>
#include <string>

#include "failure/codes.h"
#include "platform/files.h"

namespace salutron {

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

// The host's words for a refusal, as strerror gives them for the errno
// behind it ("No such file or directory").
std::string refusalReason(FileRefusal refusal);

// "PATH: reason", the detail of a failure about a host file.
std::string hostDetail(const std::string& path, FileRefusal refusal);

// "0664": a file's permission bits as a failure's line gives them.
std::string modeText(std::uint32_t permissions);

}  // namespace salutron
