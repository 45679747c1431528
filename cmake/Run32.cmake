# How this machine runs 32-bit x86 programs, decided once at configure time by
# scripts/run32-probe.sh (native: Wine can serve the Windows tests; qemu: the linux32 tests run
# under qemu-i386-static, started by our runner, never through binfmt). GAUGES_RUN32 (cache,
# or the environment variable) overrides the probe.
set(GAUGES_RUN32 "$ENV{GAUGES_RUN32}" CACHE STRING "How to run 32-bit programs: native, qemu, or empty to probe")
if(NOT GAUGES_RUN32)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/run32-probe.sh OUTPUT_VARIABLE probed
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/run32-probe.sh failed")
  endif()
  set(GAUGES_RUN32 ${probed} CACHE STRING "How to run 32-bit programs: native, qemu, or empty to probe" FORCE)
endif()
if(NOT GAUGES_RUN32 MATCHES "^(native|qemu)$")
  message(FATAL_ERROR "GAUGES_RUN32 is '${GAUGES_RUN32}': native or qemu")
endif()
message(STATUS "32-bit programs on this machine: ${GAUGES_RUN32}")

# The runner the linux32 tests go through, and whether Wine can serve the Windows tests.
set(GAUGES_RUN32_RUNNER "")
if(GAUGES_RUN32 STREQUAL qemu)
  find_program(GAUGES_QEMU_I386 qemu-i386-static REQUIRED)
  # -R 3G: the 3 GB user address space of a 32-bit kernel. Left alone, qemu hands out mappings
  # up to 4 GB, above what AddressSanitizer's 32-bit shadow covers (it sizes its map from the
  # stack's place, below 3 GB), and its allocator stops at a CHECK when a region lands there.
  set(GAUGES_RUN32_RUNNER ${GAUGES_QEMU_I386} -R 3G)
endif()
# The native build's own programs are 64-bit: only the linux32 targets go through the runner.
if(NOT WIN32 AND NOT GAUGES_NATIVE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GAUGES_RUN32_RUNNER})
endif()
