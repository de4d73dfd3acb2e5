include_guard(GLOBAL)

# The failure reports as the user must see them (tests/common/failures.tsv),
# built into C++ test programs as text for tests/common/failureTable.h: the
# interface library quorvet_failure_table.
set(QUORVET_FAILURE_TABLE_SOURCE ${PROJECT_SOURCE_DIR}/tests/common/failures.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVET_FAILURE_TABLE_SOURCE})
file(READ ${QUORVET_FAILURE_TABLE_SOURCE} QUORVET_FAILURE_TABLE)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/failureTable/failureTable.inc
  CONTENT "R\"table(@QUORVET_FAILURE_TABLE@)table\"\n" @ONLY)
add_library(quorvet_failure_table INTERFACE)
target_include_directories(quorvet_failure_table INTERFACE
  ${PROJECT_SOURCE_DIR}/tests/common ${PROJECT_BINARY_DIR}/failureTable)
