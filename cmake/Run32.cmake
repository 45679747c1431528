# How this machine runs 32-bit x86 programs, decided once at configure time:
#   native  the kernel runs them itself (Wine can serve the Windows tests)
#   qemu    it refuses them, or runs them only through a registered emulator: the linux32
#           tests run under qemu-i386-static, started by our runner, never through binfmt
# GAUGES_RUN32 (cache, or the environment variable of that name) overrides the probe, so a
# machine that runs them natively can take the other path end to end.
find_program(GAUGES_NATIVE_CC NAMES cc gcc REQUIRED)
set(GAUGES_RUN32 "$ENV{GAUGES_RUN32}" CACHE STRING "How to run 32-bit programs: native, qemu, or empty to probe")
if(NOT GAUGES_RUN32)
  set(probe_dir ${CMAKE_BINARY_DIR}/run32-probe)
  file(MAKE_DIRECTORY ${probe_dir})
  file(WRITE ${probe_dir}/probe.c "int main(void) { return 0; }\n")
  execute_process(COMMAND ${GAUGES_NATIVE_CC} -m32 ${probe_dir}/probe.c -o ${probe_dir}/probe
                  RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
  set(GAUGES_RUN32 qemu)
  if(built EQUAL 0)
    execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
    # A kernel that hands i386 programs to a registered qemu runs them, but not natively.
    set(binfmt "")
    if(EXISTS /proc/sys/fs/binfmt_misc/qemu-i386)
      file(READ /proc/sys/fs/binfmt_misc/qemu-i386 binfmt)
    endif()
    if(ran EQUAL 0 AND NOT binfmt MATCHES "^enabled")
      set(GAUGES_RUN32 native)
    endif()
  endif()
  set(GAUGES_RUN32 ${GAUGES_RUN32} CACHE STRING "How to run 32-bit programs: native, qemu, or empty to probe" FORCE)
endif()
if(NOT GAUGES_RUN32 MATCHES "^(native|qemu)$")
  message(FATAL_ERROR "GAUGES_RUN32 is '${GAUGES_RUN32}': native or qemu")
endif()
message(STATUS "32-bit programs on this machine: ${GAUGES_RUN32}")

# The runner the linux32 tests go through, and whether Wine can serve the Windows tests.
set(GAUGES_RUN32_RUNNER "")
if(GAUGES_RUN32 STREQUAL qemu)
  find_program(GAUGES_QEMU_I386 qemu-i386-static REQUIRED)
  set(GAUGES_RUN32_RUNNER ${GAUGES_QEMU_I386})
endif()
if(NOT WIN32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GAUGES_RUN32_RUNNER})
endif()
