# Ninja's automoc step does not notice headers that a re-glob adds; forget its timestamp
# whenever the source list changes so new Q_OBJECT headers get moc'd.
function(kevra_refresh_autogen target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
    if(NOT old STREQUAL "${sources}")
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
  endif()
  file(WRITE ${list_file} "${sources}")
endfunction()

# A subsystem library: every .cpp directly in the given folders (new files are picked up on rebuild).
function(kevra_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS;RESOURCES" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(NOT cpp_sources)
    # Nothing built here yet: a header-only stand-in keeps the dependants linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${sources} ${ARG_RESOURCES})
  kevra_refresh_autogen(${name} "${sources}")
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# One QtTest executable per tst_*.cpp in the calling folder, each run by CTest inside a
# network namespace of its own (loopback only), so tests may bind 127.0.0.N:80 freely.
function(kevra_add_tests)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE Qt6::Test kevra_testsupport ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-exec $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KEVRA_BUILD_DIR=${PROJECT_BINARY_DIR};KEVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      LABELS "${ARG_LABELS}")
  endforeach()
endfunction()
