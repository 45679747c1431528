# The art programs run on the build machine, never under an emulator: a native build of this
# tree in art mode (build/art) draws every module's bitmaps once, and each 32-bit build takes
# them from there, so every target carries the same bitmaps.
set(GAUGES_ART_BUILD ${CMAKE_SOURCE_DIR}/build/art CACHE PATH "Native build that draws the bitmaps")
find_program(GAUGES_NATIVE_CXX NAMES c++ g++ REQUIRED)
find_program(GAUGES_NATIVE_CC NAMES cc gcc REQUIRED)

# Called once every module has named its bitmaps.
function(native_art_project)
  get_property(files GLOBAL PROPERTY GAUGE_BITMAP_FILES)
  include(ExternalProject)
  ExternalProject_Add(native_art
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${GAUGES_ART_BUILD}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DGAUGES_ART_ONLY=ON -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_C_COMPILER=${GAUGES_NATIVE_CC} -DCMAKE_CXX_COMPILER=${GAUGES_NATIVE_CXX}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${files})
endfunction()
