#include "textfile/devices.h"

#include "console/console.h"
#include "platform/device_modes.h"
#include "platform/files.h"
#include "textfile/refusals.h"

namespace salutron {

TextChannel namedDeviceChannel(DeviceWord word, int number, Direction direction) {
  TextChannel channel;
  channel.number = number;
  channel.direction = direction;
  channel.kind = ChannelKind::namedDevice;
  bool reading = direction == Direction::reading;
  switch (word) {
    case DeviceWord::keyboard:
      if (!reading) raiseFailure(kBadFileMode);
      // Raw, so that Enter arrives as the carriage return that ends a line
      // and nothing typed is echoed or held back by the terminal.
      channel.handle = kStandardInput;  // not ours to close: only its modes go back
      if (deviceModes().switchToRaw(channel.handle) != FileRefusal::none) raiseFailure(kDeviceIoError);
      channel.device = NamedDevice::keyboard;
      channel.moreToRead = true;
      return channel;
    case DeviceWord::screen:
    case DeviceWord::console:
      if (reading) raiseFailure(kBadFileMode);
      channel.device = word == DeviceWord::screen ? NamedDevice::screen : NamedDevice::console;
      return channel;
    case DeviceWord::serial:
    case DeviceWord::printer:
    case DeviceWord::pipe: break;
  }
  // No serial port, printer or pipe device on this host.
  raiseFailure(kDeviceUnavailable);
}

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
