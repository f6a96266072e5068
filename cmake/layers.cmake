# Each library of src/ is a folder whose headers are included as "FOLDER/name.h". A library has an
# include root of its own in the build folder, holding one link to its folder, and only the targets
# that link the library see that root. So an include of a library that a target does not link (one
# that points up the layers among them) stops the build with "No such file"; there is no shared
# src/ root.

# tavuro_include_root(TARGET SCOPE): gives TARGET the include root of the folder this is called from.
function(tavuro_include_root target scope)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# tavuro_library(TARGET SOURCES...): the static library of the folder this is called from.
function(tavuro_library target)
  add_library(${target} STATIC ${ARGN})
  tavuro_include_root(${target} PUBLIC)
  target_link_libraries(${target} PRIVATE tavuro_warnings)
endfunction()
