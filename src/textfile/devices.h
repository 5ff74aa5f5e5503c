// The named devices: "KYBD:", "SCRN:", "CONS:" and the ones this host lacks.
#pragma once

#include <string_view>

#include "textfile/channels.h"
#include "textfile/names.h"

namespace salutron {

// The channel for a named device in this direction. Raises 54 for a
// direction the device does not take, 68 for a device this host has not,
// 57 when the keyboard cannot be switched to raw transfer.
TextChannel namedDeviceChannel(DeviceWord word, int number, Direction direction);

// One line and the device's own line end, each byte sent at once.
void sendLineToDevice(const TextChannel& channel, std::string_view line);

}  // namespace salutron
