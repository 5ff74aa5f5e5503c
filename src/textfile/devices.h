// The named devices: "KYBD:", "SCRN:", "CONS:" and the ones this host lacks.
#pragma once

#include <string_view>

#include "textfile/channels.h"
#include "textfile/names.h"

namespace salutron {

// What keeps the device `name` (whose word is `word`) from being opened in
// this direction: 54 for a direction it does not take, 68 for a device this
// host has not; 0 when it can be. The reason names the device and the way
// out.
NameVerdict judgeDevice(std::string_view name, DeviceWord word, Direction direction);

// The channel for a named device in this direction. Raises as judgeDevice
// tells, or 57 when the keyboard cannot be switched to raw transfer.
TextChannel namedDeviceChannel(std::string_view name, DeviceWord word, int number, Direction direction);

// One line and the device's own line end, each byte sent at once.
void sendLineToDevice(const TextChannel& channel, std::string_view line);

}  // namespace salutron
