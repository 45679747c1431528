# The native build: the host that runs Windows modules in an emulated CPU (Unicorn), and the
# tests of the Windows modules through it. The modules, fixtures, the sound stand-in and
# gaugehost.exe come from a Windows build of this same tree in build/native/pe.
find_path(GAUGES_UNICORN_INCLUDE unicorn/unicorn.h)
# Linked in whole, so that the host a user unpacks needs no emulator library of their own.
find_library(GAUGES_UNICORN_LIBRARY NAMES libunicorn.a unicorn)
if(NOT GAUGES_UNICORN_INCLUDE OR NOT GAUGES_UNICORN_LIBRARY)
  message(FATAL_ERROR "the Unicorn engine is missing: run scripts/setup-deps.sh (libunicorn-dev)")
endif()
find_package(Threads REQUIRED)
add_library(unicorn_engine INTERFACE)
target_include_directories(unicorn_engine SYSTEM INTERFACE ${GAUGES_UNICORN_INCLUDE})
target_link_libraries(unicorn_engine INTERFACE ${GAUGES_UNICORN_LIBRARY} Threads::Threads m)

# Unicorn 2.0 sends every guest store through a slow check for translated code
# (host/emulated/engine_store_path.cpp says why and what replaces part of it). The replacement
# takes calls between objects of the static library: --wrap turns them to ours, and
# --undefined pulls ours in wherever the engine is linked.
# Its search for translated code goes through a cache of ours first (engine_lookup.cpp).
set(GAUGES_ENGINE_WRAPPED page_collection_lock_x86_64 page_collection_unlock_x86_64
    tb_invalidate_phys_page_fast_x86_64 tlb_set_page_with_attrs_x86_64 tb_htable_lookup_x86_64)
set(GAUGES_ENGINE_STORE_PATH OFF)
if(GAUGES_UNICORN_LIBRARY MATCHES "\\.a$")
  execute_process(COMMAND nm -A ${GAUGES_UNICORN_LIBRARY} OUTPUT_VARIABLE engine_symbols ERROR_QUIET)
  set(GAUGES_ENGINE_STORE_PATH ON)
  # Each wrapped function defined in one object and called from another; the two it calls, defined.
  foreach(symbol IN LISTS GAUGES_ENGINE_WRAPPED)
    if(NOT engine_symbols MATCHES "\\.o: +U ${symbol}\n")
      set(GAUGES_ENGINE_STORE_PATH OFF)
    endif()
  endforeach()
  foreach(symbol IN LISTS GAUGES_ENGINE_WRAPPED ITEMS tlb_set_dirty_x86_64 tlb_flush_x86_64)
    if(NOT engine_symbols MATCHES " T ${symbol}\n")
      set(GAUGES_ENGINE_STORE_PATH OFF)
    endif()
  endforeach()
endif()
if(GAUGES_ENGINE_STORE_PATH)
  foreach(symbol IN LISTS GAUGES_ENGINE_WRAPPED)
    target_link_options(unicorn_engine INTERFACE -Wl,--wrap=${symbol} -Wl,--undefined=__wrap_${symbol})
  endforeach()
else()
  message(STATUS "Unicorn's store path is used as it comes (${GAUGES_UNICORN_LIBRARY} is not the 2.0 static "
                 "library it was made for): emulated frames run slower")
endif()

# The sanitized native build (preset native-asan): the host and its tests with AddressSanitizer
# (leaks checked) and UndefinedBehaviorSanitizer, and with clang the fuzz targets, whose
# coverage the rest of the code is instrumented for.
option(GAUGES_FUZZ "Build the fuzz targets (clang's libFuzzer)" OFF)
if(GAUGES_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(GAUGES_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz targets need clang's libFuzzer: configure with clang++ (preset native-asan)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The Windows modules: built here, or taken from another native build's (GAUGES_PE_FROM), so
# that a second native build need not build them again.
set(GAUGES_PE_FROM "" CACHE PATH "A native build's pe folder whose modules to test, instead of building them")
set(GAUGES_MODULE_NAMES Kv_PitotDial Kv_BaroDial Kv_EngineDeck Kv_WarnPanel Kv_TunerBank Kv_InfoStrip)
if(GAUGES_PE_FROM)
  set(GAUGES_PE_BUILD ${GAUGES_PE_FROM})
  if(NOT EXISTS ${GAUGES_PE_BUILD}/gauges/Kv_PitotDial.gau)
    message(FATAL_ERROR "no modules in ${GAUGES_PE_BUILD}: build the native preset first")
  endif()
  add_custom_target(pe_modules)
else()
  set(GAUGES_PE_BUILD ${CMAKE_BINARY_DIR}/pe)
  include(ExternalProject)
  ExternalProject_Add(pe_modules
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${GAUGES_PE_BUILD}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-windows.cmake
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAUGES_TESTS=OFF -DGAUGES_FIXTURES=ON
               -DGAUGES_ART_BUILD=${CMAKE_SOURCE_DIR}/build/art -DGAUGES_RUN32=${GAUGES_RUN32}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endif()
set(GAUGES_OUTPUT_DIR ${GAUGES_PE_BUILD}/gauges)
set(GAUGES_SOUND_DIR ${GAUGES_PE_BUILD}/sound)
set(GAUGES_BROKEN_DIR ${GAUGES_PE_BUILD}/broken)

include(Run32)
add_subdirectory(host)
if(GAUGES_TESTS)
  enable_testing()
  add_subdirectory(tests)
  if(GAUGES_FUZZ)
    add_subdirectory(tests/fuzz)
  endif()
endif()

# `make` installs the native host, and from the Windows build the modules, the sound
# stand-in the host finds beside itself, and gaugehost.exe for Windows users.
install(TARGETS gaugehost RUNTIME DESTINATION bin)
foreach(m IN LISTS GAUGES_MODULE_NAMES)
  install(FILES ${GAUGES_OUTPUT_DIR}/${m}.gau DESTINATION gauges)
endforeach()
install(FILES ${GAUGES_SOUND_DIR}/GaugeSound.dll ${GAUGES_PE_BUILD}/bin/gaugehost.exe DESTINATION bin)
# `cmake --install --strip` strips targets; the Windows files come from the other build, and are
# stripped where they were installed: under DESTDIR when one is given.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(GLOB modules \"\${root}/gauges/*.gau\")
    execute_process(COMMAND i686-w64-mingw32-strip \${modules} \"\${root}/bin/gaugehost.exe\" \"\${root}/bin/GaugeSound.dll\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"stripping the Windows files under \${root} failed\")
    endif()
  endif()")
