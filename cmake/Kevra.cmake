# What every test process gets from CTest itself, so that `ctest` run by hand in the build folder
# behaves as scripts/test does: the offscreen platform, the sanitizers' options (a leak is an
# error; tests/support/lsan.supp names the few leaks inside system libraries) and where the build
# and the sources are.
set(KEVRA_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "KEVRA_BUILD_DIR=${PROJECT_BINARY_DIR}"
  "KEVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# A QtTest run counts as skipped when it skipped something, failed nothing and printed nothing
# after its closing line (where a sanitizer's report would stand). CTest lets this expression win
# over the exit code, so a looser one (any "SKIP" line) would hide failures.
set(KEVRA_TEST_SKIPPED
  "\nTotals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped, [^\n]*\n\\*+ Finished testing of [^\n]*\\*+\n*$")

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
      ENVIRONMENT "${KEVRA_TEST_ENVIRONMENT}"
      SKIP_REGULAR_EXPRESSION "${KEVRA_TEST_SKIPPED}"
      LABELS "${ARG_LABELS}")
  endforeach()
endfunction()
