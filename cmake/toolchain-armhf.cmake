# 32-bit ARM with hardware floating point: Debian's armhf, ARMv7 with Thumb-2
# and VFPv3-D16, for Raspberry Pi OS 32-bit or Debian on a Raspberry Pi 2 or
# later. What this builds does not run on a Pi 1 or a Pi Zero (ARMv6: an
# illegal instruction at start); there, build natively with the commands of
# doc/install.md, where the compiler (Raspberry Pi OS's) builds for ARMv6.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SALUTRON_TRIPLET arm-linux-gnueabihf)
set(SALUTRON_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
# GCC notes that the ARM calling convention for some arguments changed in
# GCC 7.1; the whole program is built with one compiler, so it cannot matter.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
