# The host's drawing library: palette bitmaps, the RGB canvas, readout text, PNG output.
# Pure pixels and the text drawn in them; it knows nothing of the module records.

add_library(gauge_drawing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_encoding.cpp)
target_include_directories(gauge_drawing PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(gauge_drawing PUBLIC header_libs)
# zlib deflates the PNGs where this target has it (the native host); stb's compressor elsewhere.
set(ZLIB_USE_STATIC_LIBS ON)  # the native host stays self-contained
find_package(ZLIB QUIET)
if(ZLIB_FOUND)
  target_compile_definitions(gauge_drawing PRIVATE GAUGES_HAVE_ZLIB)
  target_link_libraries(gauge_drawing PUBLIC ZLIB::ZLIB)
endif()
embed_file(gauge_drawing GaugeFontSegment /usr/share/fonts/truetype/dseg/DSEG7Classic-Bold.ttf)
embed_file(gauge_drawing GaugeFontPlain /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
gauges_strict(gauge_drawing)
