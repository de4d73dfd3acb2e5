# Cross-compiling for Windows with Debian's MinGW-w64, included by the
# toolchain file of each processor once it has set CMAKE_SYSTEM_PROCESSOR
# and QUORVET_MINGW_PREFIX. The posix thread model gives the standard
# library the std::mutex that GoogleTest needs; the programs link
# statically, winpthread included, so each .exe stands alone.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${QUORVET_MINGW_PREFIX}-gcc-posix ${QUORVET_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QUORVET_MINGW_PREFIX}-g++-posix ${QUORVET_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QUORVET_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVET_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
