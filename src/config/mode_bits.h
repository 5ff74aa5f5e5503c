// The permission bits the board's rules read, as a file's description
// gives them (HandleInfo::permissions).
#pragma once

#include <cstdint>

namespace salutron {

inline constexpr std::uint32_t kSetGroup = 02000;
inline constexpr std::uint32_t kSticky = 01000;
inline constexpr std::uint32_t kOwnerWrite = 0200;
inline constexpr std::uint32_t kOwnerReadWrite = 0600;
inline constexpr std::uint32_t kGroupAny = 0070;
inline constexpr std::uint32_t kGroupReadWrite = 0060;
inline constexpr std::uint32_t kGroupWrite = 0020;
inline constexpr std::uint32_t kOthersAny = 0007;
inline constexpr std::uint32_t kOthersWrite = 0002;

}  // namespace salutron
