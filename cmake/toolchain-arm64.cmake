# 64-bit ARM (Raspberry Pi 3 and later with a 64-bit system).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SALUTRON_TRIPLET aarch64-linux-gnu)
set(SALUTRON_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
