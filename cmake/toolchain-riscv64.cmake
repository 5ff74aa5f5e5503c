# 64-bit RISC-V. Debian 12 has no riscv64 archive, only the cross compiler
# with its own C library and C++ runtime (/usr/riscv64-linux-gnu): so the
# unit tests are built here, GoogleTest from libgtest-dev's sources, and run
# under qemu with those libraries (scripts/cross-sysroot riscv64 lays them
# out); the end-to-end tests, which need the target's libvterm and
# faketime, are left out, and there is no package to check.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CMAKE_CXX_COMPILER riscv64-linux-gnu-g++)
set(CMAKE_C_COMPILER riscv64-linux-gnu-gcc)
set(CMAKE_FIND_ROOT_PATH /usr/riscv64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(SALUTRON_GTEST_SOURCE /usr/src/googletest CACHE PATH "")
set(SALUTRON_E2E_TESTS OFF CACHE BOOL "")
# The tests are listed when ctest runs them under qemu (scripts/with-qemu).
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
