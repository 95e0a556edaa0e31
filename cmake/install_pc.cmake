# SPDX-License-Identifier: Apache-2.0
# Installs fpm.pc. Under the usual prefixes (/usr, /usr/local) the file names its prefix as it is,
# so that pkg-config prints plain paths such as -I/usr/local/include; under any other prefix it finds
# the prefix from where it lies itself (${pcfiledir}), so that such a tree can be moved.
# Runs at install time: CMAKE_INSTALL_PREFIX is the prefix given to `cmake --install`.
# FPM_PC_FILE (the relocatable file) and FPM_PC_DESTINATION (relative to the prefix, or absolute) are
# set by the install(CODE) line before this script.
file(READ "${FPM_PC_FILE}" pc)
string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
  string(REGEX REPLACE "^prefix=[^\n]*" "prefix=${prefix}" pc "${pc}")
endif()
get_filename_component(name "${FPM_PC_FILE}" NAME)
set(staged "${FPM_PC_FILE}.install/${name}")
file(WRITE "${staged}" "${pc}")
if(IS_ABSOLUTE "${FPM_PC_DESTINATION}")
  set(destination "${FPM_PC_DESTINATION}")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${FPM_PC_DESTINATION}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${staged}")
