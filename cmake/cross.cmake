# Cross builds for Debian targets: the compiler `<triplet>-g++`, the target's
# Debian libraries unpacked into SALUTRON_SYSROOT (scripts/cross-sysroot) and
# qemu-user to run what is built. Included by toolchain-<arch>.cmake, which
# sets SALUTRON_TRIPLET and SALUTRON_DEB_ARCH.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${SALUTRON_TRIPLET}-g++)
if(NOT SALUTRON_SYSROOT)
  set(SALUTRON_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build-sysroot/${SALUTRON_DEB_ARCH})
endif()
get_filename_component(SALUTRON_SYSROOT ${SALUTRON_SYSROOT} ABSOLUTE)
set(SALUTRON_SYSROOT ${SALUTRON_SYSROOT} CACHE PATH "the target's Debian libraries, unpacked")
# The checks CMake compiles see the same sysroot (and set the same pkg-config
# environment) as the build.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SALUTRON_SYSROOT)
set(SALUTRON_DEB_ARCH ${SALUTRON_DEB_ARCH} CACHE STRING "the Debian architecture built for")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SALUTRON_DEB_ARCH})

# The compiler's own C library and runtime stay where Debian's cross
# packages put them; the sysroot adds the libraries the tests link.
set(CMAKE_FIND_ROOT_PATH ${SALUTRON_SYSROOT} /usr/${SALUTRON_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${SALUTRON_TRIPLET})
include_directories(SYSTEM ${SALUTRON_SYSROOT}/usr/include)
set(ENV{PKG_CONFIG_LIBDIR} ${SALUTRON_SYSROOT}/usr/lib/${SALUTRON_TRIPLET}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${SALUTRON_SYSROOT})
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${SALUTRON_SYSROOT}/usr/lib/${SALUTRON_TRIPLET}")

# Tests, and the programs they start, run under qemu through the kernel's
# binfmt_misc in scripts/with-qemu, which also shows them the target's
# libraries (libfaketime among them) in /usr/lib; so the tests are
# listed when ctest runs there, not when they are built.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
