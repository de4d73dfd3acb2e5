# Fails when PROGRAM holds or calls the C library's fma. The power's fused
# form must be built as the processor's instruction (powerPaths.h): a call
# would make a result's speed, and its correctness, the library's.
#   cmake -DNM=nm -DPROGRAM=path -P noLibraryFma.cmake
execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE symbols ERROR_VARIABLE problem RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list the symbols of ${PROGRAM}: ${problem}")
endif()
string(REGEX MATCH "(^|\n)[0-9a-fA-F ]* [A-Za-z] fma(@[^\n]*)?(\n|$)" found "${symbols}")
if(found)
  string(STRIP "${found}" found)
  message(FATAL_ERROR "${PROGRAM} takes fma from the C library: ${found}")
endif()
message(STATUS "${PROGRAM}: no fma of the C library")
