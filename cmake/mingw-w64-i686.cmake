# 32-bit Windows (package g++-mingw-w64-i686), doubles in SSE2 registers.
# Its programs run under Wine's 32-bit half (package wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVET_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

find_program(QUORVET_WINE NAMES wine)
if(QUORVET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVET_WINE})
endif()
