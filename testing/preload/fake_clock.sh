# Sourced by the test scripts: sets fake_clock, the library a run preloads
# for a faked clock, which FAKETIME="@YYYY-MM-DD HH:MM:SS" starts:
# SALUTRON_FAKE_CLOCK when given (ctest gives the build's), else the
# build's own preload beside the binary BINARY when it made one (a 32-bit
# target's, for the 64-bit time calls), else the host's libfaketime.
#   . testing/preload/fake_clock.sh BINARY
fake_clock=${SALUTRON_FAKE_CLOCK:-}
if [ -z "$fake_clock" ] && [ -e "$(dirname "$1")/libsalutron_faketime_time64.so" ]; then
  fake_clock=$(dirname "$1")/libsalutron_faketime_time64.so
fi
if [ -z "$fake_clock" ]; then
  for candidate in "/usr/lib/$(gcc -print-multiarch 2>/dev/null)/faketime/libfaketime.so.1" \
    /usr/lib/faketime/libfaketime.so.1 /usr/local/lib/faketime/libfaketime.so.1; do
    if [ -e "$candidate" ]; then
      fake_clock=$candidate
      break
    fi
  done
fi
if [ -z "$fake_clock" ]; then
  echo "$0: no libfaketime.so.1 (Debian's package libfaketime) for the faked clock" >&2
  exit 1
fi
