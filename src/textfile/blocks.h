// The transfer buffer of a channel opened through a path (and the keyboard's
// single byte): taking bytes with put-back, gathering bytes to write, and
// moving a full or final buffer to the host.
#pragma once

#include <string_view>

#include "textfile/channels.h"

namespace salutron {

inline constexpr int kEndOfData = -1;
inline constexpr unsigned char kEndOfFileMark = 0x1A;

// The next byte (0 to 255) of a reading channel, or kEndOfData. A disk
// file's data end at its first 1Ah, which stays unread. Raises when the host
// refuses the read; the channel stays open.
int takeByte(TextChannel& channel);

// Gives back the byte just taken, so that the next take yields it again.
void putBackByte(TextChannel& channel);

// Adds bytes to a writing channel's buffer, transferring the buffer first
// whenever it is full and another byte arrives. A character device is never
// sent 1Ah: those bytes are left out.
void putBytes(TextChannel& channel, std::string_view bytes);

// Moves the buffered bytes to the host (cutting the file first, the first
// time). A short transfer, any failure of a replacement, and any failure
// while `closing` release the channel before the failure is raised; a
// refused transfer otherwise leaves it open, its bytes lost.
void transferBuffer(TextChannel& channel, bool closing);

}  // namespace salutron
