# Third-party code comes from Debian packages; nothing is copied into the tree.
if(WIN32)
  # Header-only libraries reach the cross build through a folder that holds only them, so the
  # host's /usr/include never leaks into a mingw compile.
  set(TAVURO_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header-only)
  file(COPY /usr/include/nlohmann DESTINATION ${TAVURO_HEADER_ONLY_DIR})
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${TAVURO_HEADER_ONLY_DIR})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

  # SHA-256 at processor speed where the system's provider is slow (under Wine): libgcrypt and
  # libgpg-error, linked statically (LGPL; see the licence note in README.md). There is no build
  # without them, so that every Windows executable hashes the same way.
  find_path(GCRYPT_INCLUDE_DIR gcrypt.h)
  find_library(GCRYPT_STATIC_LIBRARY libgcrypt.a)
  find_library(GPG_ERROR_STATIC_LIBRARY libgpg-error.a)
  if(NOT GCRYPT_INCLUDE_DIR OR NOT GCRYPT_STATIC_LIBRARY OR NOT GPG_ERROR_STATIC_LIBRARY)
    message(FATAL_ERROR "libgcrypt for mingw-w64 not found (gcrypt.h, libgcrypt.a, libgpg-error.a): "
                        "install the Debian package libgcrypt-mingw-w64-dev, as scripts/setup does")
  endif()
  add_library(Libgcrypt::static INTERFACE IMPORTED)
  target_include_directories(Libgcrypt::static SYSTEM INTERFACE ${GCRYPT_INCLUDE_DIR})
  # libgpg-error's streams call into Winsock.
  target_link_libraries(Libgcrypt::static INTERFACE ${GCRYPT_STATIC_LIBRARY} ${GPG_ERROR_STATIC_LIBRARY} ws2_32)

  # GoogleTest built from Debian's source package with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its CMake project defines the GTest:: targets that the native package provides.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  # BLAKE2b with a 32-byte output, for minisign's secret keys: OpenSSL 3.0 has only the 64-byte one.
  find_path(GCRYPT_INCLUDE_DIR gcrypt.h)
  find_library(GCRYPT_LIBRARY gcrypt)
  if(NOT GCRYPT_INCLUDE_DIR OR NOT GCRYPT_LIBRARY)
    message(FATAL_ERROR "libgcrypt not found (gcrypt.h, libgcrypt.so): install the Debian package libgcrypt20-dev, "
                        "as scripts/setup does")
  endif()
  add_library(Libgcrypt::shared INTERFACE IMPORTED)
  target_include_directories(Libgcrypt::shared SYSTEM INTERFACE ${GCRYPT_INCLUDE_DIR})
  target_link_libraries(Libgcrypt::shared INTERFACE ${GCRYPT_LIBRARY})
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  find_package(benchmark QUIET)
endif()
