# 32-bit x86 Linux (package g++-i686-linux-gnu), doubles in SSE2 registers
# rather than the x87 stack. The programs link statically, so that they
# run on an x86-64 kernel without any 32-bit library installed; a build
# for a package turns QUORVET_LINK_STATIC off and links with the system's
# shared libraries, which the package then depends on.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVET_CROSS_PREFIX i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(QUORVET_LINK_STATIC ON CACHE BOOL "Link the programs statically")
if(QUORVET_LINK_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
# (GoogleTest's result streaming, never used here, makes the linker warn
# about getaddrinfo in a static program.)
