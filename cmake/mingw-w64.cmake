# Cross-build for 64-bit Windows with the MinGW-w64 toolchain
# (x86_64-w64-mingw32). The programs are linked statically, so rucksack.exe
# needs no MinGW DLLs beside it, and they are run under Wine where CMake or
# CTest has to start one (test discovery, ctest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RUCKSACK_MINGW_TRIPLET x86_64-w64-mingw32)

# The posix thread model has the whole of <thread> and <mutex>, which the
# status line of a long search and GoogleTest need; with the win32 one (taken
# when it is the only compiler installed) GCC 12 has neither. The C compiler is there for GoogleTest's project(),
# which enables C as well.
find_program(RUCKSACK_MINGW_CXX NAMES ${RUCKSACK_MINGW_TRIPLET}-g++-posix ${RUCKSACK_MINGW_TRIPLET}-g++
             REQUIRED)
find_program(RUCKSACK_MINGW_CC NAMES ${RUCKSACK_MINGW_TRIPLET}-gcc-posix ${RUCKSACK_MINGW_TRIPLET}-gcc
             REQUIRED)
set(CMAKE_CXX_COMPILER ${RUCKSACK_MINGW_CXX})
set(CMAKE_C_COMPILER ${RUCKSACK_MINGW_CC})

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries and headers come from the MinGW sysroot only, never from the
# build machine; programs (the emulator) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${RUCKSACK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian puts the 64-bit loader outside PATH; the wine wrapper also works
# but warns about a missing 32-bit Wine unless WINEDEBUG=-all.
find_program(RUCKSACK_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(RUCKSACK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RUCKSACK_WINE})
endif()
