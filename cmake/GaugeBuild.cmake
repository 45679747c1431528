# Helpers shared by every directory: warnings for our own code, and gauge modules.

# Our code builds warning-free; the test framework's own sources are left alone.
function(gauges_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# Gauge code: plain records and callbacks, no exceptions, no RTTI, no runtime DLLs.
function(gauges_plain target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics
                                           -fvisibility=hidden -fno-asynchronous-unwind-tables)
endfunction()

# gauge_bitmap_ids(OUT HEADER): the resource numbers a gauge's bitmaps.h lists in its bitmap
# enum ("BitmapFace = 0x1100,"), in order: the one list of a gauge's bitmaps, which the build,
# the art program and the gauge's records all read.
function(gauge_bitmap_ids out header)
  file(READ ${header} text)
  string(REGEX MATCH "enum [A-Za-z0-9_]*Bitmap[^{]*{[^}]*}" enum "${text}")
  if(NOT enum)
    message(FATAL_ERROR "${header}: no enum ...Bitmap { ... } listing the bitmaps")
  endif()
  string(REGEX MATCHALL "= *0x[0-9A-Fa-f]+" values "${enum}")
  set(ids "")
  foreach(v IN LISTS values)
    string(REGEX REPLACE "= *" "" v "${v}")
    list(APPEND ids ${v})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  set(${out} ${ids} PARENT_SCOPE)
endfunction()

# gauge_bitmaps(MODULE ART_SOURCE ID...): the module carries the bitmaps its art program
# draws: RT_BITMAP resources on Windows, one section per bitmap (".gauge_bitmap.ID") in the
# module file elsewhere. In art mode this builds the art program and runs it into
# bitmaps/MODULE/ID.bmp, the program checking that it draws exactly those numbers; in the
# other builds it takes those files from the art build.
function(gauge_bitmaps module art_source)
  if(GAUGES_ART_MODE)
    set(art ${module}_art)
    add_executable(${art} ${art_source})
    target_link_libraries(${art} PRIVATE gauge_art)
    gauges_strict(${art})
    set(dir ${CMAKE_BINARY_DIR}/bitmaps/${module})
    set(files "")
    set(numbers "")
    foreach(id IN LISTS ARGN)
      math(EXPR number "${id}")
      list(APPEND files ${dir}/${number}.bmp)
      list(APPEND numbers ${number})
    endforeach()
    add_custom_command(OUTPUT ${files}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                       COMMAND $<TARGET_FILE:${art}> ${dir} ${numbers}
                       DEPENDS ${art} COMMENT "Drawing the bitmaps of ${module}" VERBATIM)
    add_custom_target(${module}_draw ALL DEPENDS ${files})
    return()
  endif()
  # A module may carry another module's art (ART_FROM of add_gauge_module).
  set(art_module ${module})
  if(GAUGE_ART_FROM)
    set(art_module ${GAUGE_ART_FROM})
  endif()
  set(dir ${GAUGES_ART_BUILD}/bitmaps/${art_module})
  set(files "")
  set(rc "// Generated: the bitmaps of ${module}.\n")
  set(asm "// Generated: the bitmaps of ${module}, one section each.\n")
  foreach(id IN LISTS ARGN)
    math(EXPR number "${id}")
    list(APPEND files ${dir}/${number}.bmp)
    string(APPEND rc "${number} BITMAP \"${dir}/${number}.bmp\"\n")
    string(APPEND asm "__asm__(\".section .gauge_bitmap.${number},\\\"\\\",@progbits\\n.incbin \\\"${dir}/${number}.bmp\\\"\\n.previous\");\n")
  endforeach()
  if(NOT GAUGE_ART_FROM)  # the owning module lists them already
    set_property(GLOBAL APPEND PROPERTY GAUGE_BITMAP_FILES ${files})
  endif()
  if(WIN32)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${module}_bitmaps.rc)
    file(CONFIGURE OUTPUT ${generated} CONTENT "${rc}")
  else()
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${module}_bitmaps.cpp)
    file(CONFIGURE OUTPUT ${generated} CONTENT "${asm}")
  endif()
  set_source_files_properties(${generated} PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${module} PRIVATE ${generated})
  add_dependencies(${module} native_art)
endfunction()

# add_gauge_module(NAME SOURCES ... DESCRIPTION "..." [PRODUCT "..."] [ART SOURCE | ART_FROM MODULE]
#                  [BITMAPS ID...] [TEST_ONLY])
# BITMAPS: the resource numbers; without it, those the bitmaps.h beside the module lists.
# ART_FROM: carry bitmaps that MODULE's art program draws, instead of an art program of its own.
# A module: exports only Linkage and ImportTable, links the whole frame, carries its
# version resource (Windows) and its bitmaps, and is named NAME.gau on both targets.
function(add_gauge_module name)
  cmake_parse_arguments(G "TEST_ONLY" "DESCRIPTION;PRODUCT;ART;ART_FROM" "SOURCES;BITMAPS" ${ARGN})
  if(NOT G_BITMAPS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bitmaps.h)
    gauge_bitmap_ids(G_BITMAPS ${CMAKE_CURRENT_SOURCE_DIR}/bitmaps.h)
  endif()
  if(GAUGES_ART_MODE)
    if(G_ART)
      gauge_bitmaps(${name} ${G_ART} ${G_BITMAPS})
    endif()
    return()
  endif()
  if(NOT G_PRODUCT)
    set(G_PRODUCT "FS2004 Gauge")
  endif()
  add_library(${name} MODULE ${G_SOURCES})
  gauges_strict(${name})
  gauges_plain(${name})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,gauge_frame>")
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".gau"
                        LIBRARY_OUTPUT_DIRECTORY ${GAUGES_OUTPUT_DIR}
                        RUNTIME_OUTPUT_DIRECTORY ${GAUGES_OUTPUT_DIR})
  if(WIN32)
    set(GAUGE_NAME ${name})
    set(GAUGE_DESCRIPTION ${G_DESCRIPTION})
    set(GAUGE_PRODUCT ${G_PRODUCT})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc @ONLY)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc
                                   ${CMAKE_SOURCE_DIR}/frame/exports.def)
    target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++)
    target_link_libraries(${name} PRIVATE kernel32 user32)
  else()
    target_link_options(${name} PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/frame/exports.map
                        -Wl,--no-undefined -static-libgcc -static-libstdc++)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/frame/exports.map)
  endif()
  if(G_ART)
    gauge_bitmaps(${name} ${G_ART} ${G_BITMAPS})
  elseif(G_ART_FROM)
    set(GAUGE_ART_FROM ${G_ART_FROM})
    gauge_bitmaps(${name} "" ${G_BITMAPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
  if(NOT G_TEST_ONLY)
    install(TARGETS ${name} LIBRARY DESTINATION gauges RUNTIME DESTINATION gauges)
  endif()
endfunction()

# Debian's header-only libraries (JSON, command lines, stb, Boost's HTTP), reachable from every
# target: the cross compiler must not search all of /usr/include, so each gets a link of its
# own.
set(GAUGES_HEADER_DIR ${CMAKE_BINARY_DIR}/header-libs)
foreach(lib nlohmann CLI stb boost)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing: run scripts/setup-deps.sh")
  endif()
  file(MAKE_DIRECTORY ${GAUGES_HEADER_DIR})
  file(CREATE_LINK /usr/include/${lib} ${GAUGES_HEADER_DIR}/${lib} SYMBOLIC)
endforeach()
add_library(header_libs INTERFACE)
target_include_directories(header_libs SYSTEM INTERFACE ${GAUGES_HEADER_DIR})
