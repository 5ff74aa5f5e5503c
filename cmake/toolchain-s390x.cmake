# 64-bit IBM Z (Debian s390x): big-endian, built and tested under qemu so
# that nothing in the program takes the byte order of the host for granted.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(SALUTRON_TRIPLET s390x-linux-gnu)
set(SALUTRON_DEB_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
