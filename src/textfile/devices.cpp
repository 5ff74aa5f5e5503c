/*
 * Decides whether a named device can be opened in a given direction, builds its channel and sends
 * lines to it. namedDeviceChannel asks judgeDevice first, so a refused name raises before terminal
 * modes are touched. The channel it returns has no file handle and is not yet in the channel
 * table.
 */
#include "textfile/devices.h"

#include <string>

#include "console/console.h"
#include "platform/device_modes.h"
#include "platform/files.h"
#include "textfile/refusals.h"

namespace salutron {

NameVerdict judgeDevice(std::string_view name, DeviceWord word, Direction direction) {
  // The device names are five characters with their colon, so anything after "KYBD:" stays out of
  // the message.
  std::string device(name.substr(0, 5));
  bool reading = direction == Direction::reading;
  const char* elsewhere = "name a file, or CONS: for standard output";
  switch (word) {
    case DeviceWord::keyboard:
      if (!reading) return {kBadFileMode, device + " is the keyboard, which can only be read (" + elsewhere + ")"};
      return {};
    case DeviceWord::screen:
    case DeviceWord::console:
      if (reading) return {kBadFileMode, device + " is the screen, which can only be written"};
      return {};
    case DeviceWord::serial:
      return {kDeviceUnavailable, device + " names a serial port, which this host does not have (" + elsewhere + ")"};
    case DeviceWord::printer:
      return {kDeviceUnavailable, device + " names a printer port, which this host does not have (" + elsewhere + ")"};
    case DeviceWord::pipe:
      return {kDeviceUnavailable, device + " names a pipe device, which this host does not have (" + elsewhere + ")"};
  }
  return {};
}

TextChannel namedDeviceChannel(std::string_view name, DeviceWord word, int number, Direction direction) {
  NameVerdict verdict = judgeDevice(name, word, direction);
  // A verdict without a failure code means the device can be opened.
  if (verdict.failure != 0) raiseFailure(verdict.failure, verdict.reason);
  TextChannel channel;
  channel.number = number;
  channel.direction = direction;
  channel.kind = ChannelKind::namedDevice;
  if (word == DeviceWord::keyboard) {
    // Raw, so that Enter arrives as the carriage return that ends a line
    // and nothing typed is echoed or held back by the terminal.
    // Standard input is not the channel's to close: only its modes go back.
    if (deviceModes().switchToRaw(kStandardInputNumber) != FileRefusal::none)
      raiseFailure(kDeviceIoError, std::string(name.substr(0, 5)) + " cannot be switched to raw transfer");
    // dropChannel looks for this value to restore the terminal modes instead of closing a handle.
    channel.device = NamedDevice::keyboard;
    channel.moreToRead = true;
    return channel;
  }
  // Only the screen and the console get this far: the keyboard has returned above, and judgeDevice
  // refuses the serial, printer and pipe words in both directions.
  channel.device = word == DeviceWord::screen ? NamedDevice::screen : NamedDevice::console;
  return channel;
}

// Bypasses the channel's buffer, so nothing is left to transfer at closing. The screen device ends
// a line with a carriage return alone, the console with CR LF.
void sendLineToDevice(const TextChannel& channel, std::string_view line) {
  if (channel.device == NamedDevice::screen) {
    printOnScreenDevice(line);
    printOnScreenDevice("\r");
  } else {
    writeDirect(line);
    writeDirect("\r\n");
  }
}

}  // namespace salutron
