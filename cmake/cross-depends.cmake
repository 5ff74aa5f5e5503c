# Run by cpack (CPACK_PROJECT_CONFIG_FILE) for a cross build: the package's
# Depends worked out by dpkg-shlibdeps against the target's own C library in
# the sysroot (its symbols file), not against the host's or the cross
# compiler's runtime.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SALUTRON_SYSROOT)
  set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control "Source: salutron\n\nPackage: salutron\nArchitecture: any\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
            dpkg-shlibdeps -O -S${CPACK_SALUTRON_SYSROOT} ${CPACK_SALUTRON_BINARY}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE substitution
    ERROR_VARIABLE warnings
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-shlibdeps: ${warnings}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" depends "${substitution}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
