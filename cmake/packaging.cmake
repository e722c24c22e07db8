# What gets installed and how CPack packs it: on Linux a .deb with the
# program and its man page, for Windows a .zip with rucksack.exe and the
# README. Run cpack in the build directory after building.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS rucksack RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  install(TARGETS rucksack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Debian keeps man pages compressed.
  find_program(RUCKSACK_GZIP gzip)
  set(man_source ${PROJECT_SOURCE_DIR}/doc/rucksack.1)
  if(RUCKSACK_GZIP)
    set(man_page ${PROJECT_BINARY_DIR}/doc/rucksack.1.gz)
    add_custom_command(
      OUTPUT ${man_page}
      COMMAND ${CMAKE_COMMAND} -E copy ${man_source} ${PROJECT_BINARY_DIR}/doc/rucksack.1
      COMMAND ${RUCKSACK_GZIP} -9nf ${PROJECT_BINARY_DIR}/doc/rucksack.1
      DEPENDS ${man_source}
      COMMENT "Compressing the man page"
      VERBATIM)
    add_custom_target(rucksack_man ALL DEPENDS ${man_page})
  else()
    set(man_page ${man_source})
  endif()
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "rucksack developers <rucksack@localhost>")
  # The shared libraries the program needs, as dpkg-shlibdeps (dpkg-dev)
  # finds them; without it the C and C++ runtimes are named by hand.
  find_program(RUCKSACK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(RUCKSACK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()

set(CPACK_PACKAGE_NAME rucksack)
set(CPACK_PACKAGE_VENDOR "rucksack developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "packs numbered items into rucksacks of an exact weight")
set(CPACK_PACKAGE_DESCRIPTION "An interactive console program: it reads the item weights from\n\
store.txt, asks for the carrying capacity and packs groups of items whose\n\
weights add up exactly to a target. Every rucksack is shown on the console\n\
and recorded in the report comb.txt (Russian, Windows-1251).")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
include(CPack)
