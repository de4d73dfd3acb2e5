# 64-bit Windows (package g++-mingw-w64-x86-64). Its programs run under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORVET_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

find_program(QUORVET_WINE NAMES wine)
if(QUORVET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVET_WINE})
endif()
