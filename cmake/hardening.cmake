# Debian's hardening flags, as dpkg-buildflags gives them on the build machine (stack
# protector, _FORTIFY_SOURCE, format checks, full RELRO with BIND_NOW) and PIE, for
# every target: the server faces the shop network and the till reads files from outside.
# On by default except in Debug builds (_FORTIFY_SOURCE needs optimisation); cost at
# compile and run time is negligible.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(default_hardening OFF)
else()
  set(default_hardening ON)
endif()
option(VURA_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ${default_hardening})
if(NOT VURA_HARDENING)
  return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(hardening_compile)
set(hardening_link)
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      # Only the hardening part: optimisation, debug information and path maps stay
      # with the build type.
      if(kind STREQUAL "LDFLAGS")
        if(flag MATCHES "^-Wl,-z,(relro|now)$")
          list(APPEND hardening_link ${flag})
        endif()
      elseif(flag MATCHES "^(-D_FORTIFY_SOURCE=|-fstack-|-fcf-protection|-Wformat|-Werror=format-security)")
        list(APPEND hardening_compile ${flag})
      endif()
    endforeach()
  endforeach()
endif()
if(NOT hardening_compile)
  # No dpkg-buildflags here: the same flags Debian 12 gives.
  set(hardening_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  set(hardening_link -Wl,-z,relro -Wl,-z,now)
endif()
list(REMOVE_DUPLICATES hardening_compile)
# A _FORTIFY_SOURCE level given elsewhere would clash with ours.
add_compile_options(-U_FORTIFY_SOURCE ${hardening_compile})
add_link_options(${hardening_link})
message(STATUS "Hardening: ${hardening_compile} ${hardening_link} PIE")
