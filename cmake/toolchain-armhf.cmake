# 32-bit ARM with hardware floating point (Raspberry Pi OS 32-bit, Debian armhf).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SALUTRON_TRIPLET arm-linux-gnueabihf)
set(SALUTRON_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
# Debian 12's armhf libfaketime fakes only the 32-bit time calls.
set(SALUTRON_FAKETIME_TIME64 ON CACHE BOOL "")
set(SALUTRON_LIBFAKETIME ${SALUTRON_SYSROOT}/usr/lib/arm-linux-gnueabihf/faketime/libfaketimeMT.so.1)
# GCC notes that the ARM calling convention for some arguments changed in
# GCC 7.1; the whole program is built with one compiler, so it cannot matter.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
