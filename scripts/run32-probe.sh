#!/usr/bin/env bash
# run32-probe.sh: prints how this machine runs 32-bit x86 programs:
#   native  the kernel runs them itself (Wine can serve)
#   qemu    it refuses them ("Exec format error"), or hands them to a registered emulator:
#           our 32-bit tests then run under qemu-i386-static, started by us
# GAUGES_RUN32=native|qemu in the environment overrides the probe, so that a machine of the
# first kind can take the second path end to end.
set -u
case "${GAUGES_RUN32:-}" in
  native|qemu) echo "$GAUGES_RUN32"; exit 0 ;;
  "") ;;
  *) echo "run32-probe: GAUGES_RUN32 is '$GAUGES_RUN32'; use native or qemu" >&2; exit 2 ;;
esac
if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then echo qemu; exit 0; fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The smallest i386 Linux program: exit(0) through int 0x80, 93 bytes, needing no libraries.
printf '\177\105\114\106\001\001\001\000\000\000\000\000\000\000\000\000\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010\135\000\000\000\135\000\000\000\005\000\000\000\000\020\000\000\270\001\000\000\000\061\333\315\200' > "$dir/probe"
chmod +x "$dir/probe"
if "$dir/probe" 2>/dev/null; then echo native; else echo qemu; fi
