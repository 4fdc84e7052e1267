# Debian's liboscpack-dev ships neither CMake nor pkg-config files.
find_path(OSCPACK_INCLUDE_DIR osc/OscReceivedElements.h PATH_SUFFIXES oscpack REQUIRED)
find_library(OSCPACK_LIBRARY oscpack REQUIRED)
add_library(Oscpack::Oscpack UNKNOWN IMPORTED)
set_target_properties(Oscpack::Oscpack PROPERTIES
  IMPORTED_LOCATION "${OSCPACK_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${OSCPACK_INCLUDE_DIR}")
