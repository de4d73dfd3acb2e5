# Refuses, when the build is configured, the compiler and linker flags that
# would change a floating-point result, whatever CMAKE_CXX_FLAGS,
# CMAKE_EXE_LINKER_FLAGS and QUORVET_FLOAT_FLAGS say. Included after
# QUORVET_FLOAT is set; sets QUORVET_FLOAT_LINK, the link options of every
# program. Three checks, with the flags that the numeric sources and the
# programs' links get:
# - src/process/doubleRounding.h compiles: it refuses every flag that GCC
#   and Clang announce in a macro (fast math, reassociation, reciprocals,
#   signed zeros ignored, finite math only) and wider doubles;
# - Clang does not contract across its pragmas: its -ffp-contract=fast
#   (given, or implied by -ffast-math) cannot be seen from the source, but
#   the driver's own command line shows what the compiler gets;
# - the link leaves out crtfastmath.o, whose start-up code has the processor
#   flush subnormals to zero. GCC and Clang link it for -ffast-math, -Ofast
#   and -funsafe-math-optimizations on the link line, where CMAKE_CXX_FLAGS
#   goes too. The options -fno-fast-math -fno-unsafe-math-optimizations,
#   after those flags, keep it out; not after an -Ofast that is the last -O,
#   which the check then refuses.
# MSVC has none of these; the header refuses its /fp:fast itself.
set(QUORVET_FLOAT_LINK)
if(MSVC)
  return()
endif()
set(QUORVET_FLOAT_LINK -fno-fast-math -fno-unsafe-math-optimizations)

string(TOUPPER "${CMAKE_BUILD_TYPE}" _quorvet_type)
separate_arguments(_quorvet_compile UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_quorvet_type}}")
separate_arguments(_quorvet_link UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${_quorvet_type}}")
if(CMAKE_CXX_COMPILER_TARGET)
  list(PREPEND _quorvet_compile --target=${CMAKE_CXX_COMPILER_TARGET})
endif()
if(CMAKE_SYSROOT)
  list(PREPEND _quorvet_compile --sysroot=${CMAKE_SYSROOT})
endif()
list(JOIN _quorvet_compile " " _quorvet_shown_compile)
string(JOIN " " _quorvet_shown_compile ${_quorvet_shown_compile} ${QUORVET_FLOAT})
string(JOIN " " _quorvet_shown_link ${_quorvet_compile} ${_quorvet_link} ${QUORVET_FLOAT_LINK})
set(_quorvet_probe ${CMAKE_BINARY_DIR}/floatingPointProbe)
file(MAKE_DIRECTORY ${_quorvet_probe})
file(WRITE ${_quorvet_probe}/probe.cpp "#include \"process/doubleRounding.h\"\n")
file(WRITE ${_quorvet_probe}/probe.o "")
set(_quorvet_refused "the build would change floating-point results; configure without the flag")

execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} ${_quorvet_compile} ${QUORVET_FLOAT} -std=c++20 -I${PROJECT_SOURCE_DIR}/src
          -fsyntax-only ${_quorvet_probe}/probe.cpp
  RESULT_VARIABLE _quorvet_status OUTPUT_VARIABLE _quorvet_out ERROR_VARIABLE _quorvet_out)
if(NOT _quorvet_status EQUAL 0)
  message(FATAL_ERROR "${_quorvet_refused}: with the flags \"${_quorvet_shown_compile}\" "
    "src/process/doubleRounding.h says:\n${_quorvet_out}")
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${_quorvet_compile} ${QUORVET_FLOAT} -std=c++20 "-###" -c ${_quorvet_probe}/probe.cpp
            -o ${_quorvet_probe}/probe.o
    RESULT_VARIABLE _quorvet_status OUTPUT_VARIABLE _quorvet_out ERROR_VARIABLE _quorvet_out)
  # The driver shows each argument of the compiler in quotes.
  string(REGEX MATCHALL "\"-ffp-contract=[a-z-]+\"" _quorvet_contract "${_quorvet_out}")
  list(POP_BACK _quorvet_contract _quorvet_last_contract)
  if(_quorvet_last_contract STREQUAL "\"-ffp-contract=fast\"")
    message(FATAL_ERROR "${_quorvet_refused}: with the flags \"${_quorvet_shown_compile}\" Clang fuses "
      "products and sums into multiply-adds whatever the sources' pragmas say (-ffp-contract=fast, or -ffast-math)")
  endif()
endif()

execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} ${_quorvet_compile} ${_quorvet_link} ${QUORVET_FLOAT_LINK} "-###" ${_quorvet_probe}/probe.o
          -o ${_quorvet_probe}/probe
  RESULT_VARIABLE _quorvet_status OUTPUT_VARIABLE _quorvet_out ERROR_VARIABLE _quorvet_out)
if(_quorvet_out MATCHES "crtfastmath")
  message(FATAL_ERROR "${_quorvet_refused}: with the flags \"${_quorvet_shown_link}\" the programs "
    "would be linked with crtfastmath.o, which flushes subnormal numbers to zero (-Ofast, -ffast-math or "
    "-funsafe-math-optimizations on the link line)")
endif()
