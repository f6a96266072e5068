# Third-party code comes from Debian packages; nothing is copied into the tree.
if(WIN32)
  # Header-only libraries reach the cross build through a folder that holds only them, so the
  # host's /usr/include never leaks into a mingw compile.
  set(TAVURO_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header-only)
  file(COPY /usr/include/nlohmann DESTINATION ${TAVURO_HEADER_ONLY_DIR})
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${TAVURO_HEADER_ONLY_DIR})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

  # GoogleTest built from Debian's source package with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its CMake project defines the GTest:: targets that the native package provides.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  find_package(benchmark QUIET)
endif()
