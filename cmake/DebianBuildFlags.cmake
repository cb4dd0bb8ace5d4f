# Debian's hardening flags, taken from dpkg-buildflags as a Debian package's
# own build takes them: fortified C library calls (-D_FORTIFY_SOURCE=2), the
# stack protector, format-string checks, and relocations made read-only and
# bound at start (relro, bind-now). The package is made from this build, so
# its programs carry them.
#
# Only for an optimised build without sanitizers or fuzzing (fortification
# needs optimisation; the sanitizers bring their own instrumentation). The
# build type keeps choosing -O and -g, and source paths stay as they are
# (dpkg-buildflags would map them to ".", and tests find their data files
# through them).
if(PED_SANITIZE OR PED_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
endif()
find_program(PED_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT PED_DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags is missing (package dpkg-dev, scripts/install-deps.sh): building without Debian's hardening flags")
    return()
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${PED_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9sgz]?|ffile-prefix-map=.*)$")
    set(PED_DEBIAN_${kind} ${flags})
endforeach()
add_compile_options(${PED_DEBIAN_CPPFLAGS} ${PED_DEBIAN_CXXFLAGS})
add_link_options(${PED_DEBIAN_LDFLAGS})
message(STATUS "Debian's hardening flags: ${PED_DEBIAN_CPPFLAGS} ${PED_DEBIAN_CXXFLAGS} ${PED_DEBIAN_LDFLAGS}")
