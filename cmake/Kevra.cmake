# kevra_add_tests(TESTS tst_a tst_b ... [LIBS ...] [SOURCES ...] [LABELS ...] [TIMEOUT s])
# One QtTest executable per name, built from <name>.cpp in the calling folder (plus SOURCES,
# given to every one of them), each run by CTest inside a network namespace of its own
# (loopback only), so tests may bind 127.0.0.N:80 freely.
function(kevra_add_tests)
  cmake_parse_arguments(ARG "" "TIMEOUT" "TESTS;LIBS;SOURCES;LABELS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kevra_add_tests: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  foreach(name ${ARG_TESTS})
    add_executable(${name} ${name}.cpp ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test kevra_testsupport ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-exec $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KEVRA_BUILD_DIR=${PROJECT_BINARY_DIR};KEVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      LABELS "${ARG_LABELS}")
  endforeach()
endfunction()
