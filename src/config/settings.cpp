/*
 * Moves the three settings between the record and one channel, under a lock the caller already
 * holds. The lines carry no names, so both directions must keep the same order.
 */
#include "config/settings.h"

#include "textfile/textfile.h"

namespace salutron {
namespace {

constexpr int kSettingsChannel = 1;

}  // namespace

SettingsRecord readSettings(FileLock& lock) {
  openLockedForReading(lock, kSettingsChannel);
  SettingsRecord settings;
  settings.callerNumber = readLine(kSettingsChannel);
  settings.lastCallTime = readLine(kSettingsChannel);
  settings.templateDir = readLine(kSettingsChannel);
  closeChannel(kSettingsChannel);
  return settings;
}

void writeSettings(const FileLock& lock, const SettingsRecord& settings, const ClockReading& moment) {
  openLockedForReplacing(lock, kSettingsChannel, moment);
  writeLine(kSettingsChannel, settings.callerNumber);
  writeLine(kSettingsChannel, settings.lastCallTime);
  writeLine(kSettingsChannel, settings.templateDir);
  // Closing completes the replacement, so it must come while the lock is held.
  closeChannel(kSettingsChannel);
}

}  // namespace salutron
