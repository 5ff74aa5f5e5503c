// The message store: every text the program shows for a failure, by id.
// A numbered failure n has the id 0x1000 + n; every other code is its own id.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace salutron {

std::optional<std::string_view> lookupMessage(std::uint16_t id);

// The message of a failure code; "Unprintable error" when the store has none.
std::string_view failureMessage(std::uint16_t code);

// The id of failure n's message is kFailureMessages + n.
inline constexpr std::uint16_t kFailureMessages = 0x1000;
inline constexpr std::uint16_t kUnprintableError = 0x10FF;
inline constexpr std::uint16_t kRedoFromStart = 0x8000;
inline constexpr std::uint16_t kHitAnyKey = 0x8007;
// The pieces of a failure report: "<message> in module SALUTRON at address SSSS:OOOO".
inline constexpr std::uint16_t kReportIn = 0x8008;
inline constexpr std::uint16_t kReportModule = 0x800B;
inline constexpr std::uint16_t kReportAtAddress = 0x800C;

}  // namespace salutron
