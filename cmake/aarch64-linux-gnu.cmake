# 64-bit ARM Linux (package g++-aarch64-linux-gnu). Its programs, tests
# included, run under qemu-user with the toolchain's root as their root
# for the dynamic loader and the shared libraries.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORVET_CROSS_PREFIX aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

find_program(QUORVET_QEMU NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVET_QEMU} -L /usr/${QUORVET_CROSS_PREFIX})

# The programs link statically: Debian 12's qemu-user (7.2) hangs in the
# child of a dynamically linked program's fork(), which every death test
# of the unit tests makes. A build for a package turns QUORVET_LINK_STATIC
# off and links with the system's shared libraries, which the package then
# depends on.
set(QUORVET_LINK_STATIC ON CACHE BOOL "Link the programs statically")
if(QUORVET_LINK_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
