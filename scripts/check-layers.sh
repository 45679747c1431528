#!/usr/bin/env bash
# check-layers.sh [SOURCE_DIR]: every #include "..." of the project's libraries points down
# the layers, never up and never sideways into a sibling library. Prints each include that
# breaks the table below, with its file and line, and exits 1 when there is any.
#
# A library is a folder (or, for the seam, the one header host/module_runner.h). Each row
# names a library and the libraries it may include; a library always includes itself. The
# tests, which reach into every library, are not held to it.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# library                 may include
layers='
common
platform
frame                     platform
tools/art                 common
gauges/*                  frame platform common tools/art
host/base
host/module_runner.h      host/base
host/emulated             host/module_runner.h host/base
host/inprocess            host/module_runner.h host/base platform
host/module               host/module_runner.h host/base
host/drawing              host/base common
host/simulator            host/base
host/inputs               host/simulator host/base
host/flight               host/inputs host/simulator host/base
host/gauge                host/module host/drawing host/simulator host/module_runner.h host/base common
host/window               host/gauge host/inputs host/module host/drawing host/simulator host/module_runner.h host/base
host/validator            host/window host/gauge host/inputs host/module host/drawing host/simulator host/module_runner.h host/base
host/output               host/validator host/window host/gauge host/inputs host/module host/drawing host/simulator host/module_runner.h host/base
host/playback             host/flight host/output host/window host/gauge host/inputs host/module host/drawing host/simulator host/module_runner.h host/base
host/serve                host/flight host/playback host/output host/window host/gauge host/inputs host/module host/drawing host/simulator host/module_runner.h host/base
host/cli                  host/flight host/serve host/playback host/output host/validator host/window host/gauge host/inputs host/module host/drawing host/simulator host/module_runner.h host/base
'

declare -A allowed=()
libraries=()
while read -r lib deps; do
  [ -n "$lib" ] || continue
  libraries+=("$lib")
  allowed[$lib]=" $deps "
done <<<"$layers"

# The library a path belongs to: the longest row that is the path or a folder above it
# ("gauges/*" stands for each gauge's folder); empty for a path of no library.
library_of() {
  local path=$1 best="" lib prefix
  for lib in "${libraries[@]}"; do
    if [ "$lib" = "gauges/*" ]; then
      [[ $path == gauges/*/* ]] || continue
      prefix=${path#gauges/}
      prefix=gauges/${prefix%%/*}
      [ ${#prefix} -gt ${#best} ] && best=$prefix
      continue
    fi
    if [ "$path" = "$lib" ] || [[ $path == "$lib"/* ]]; then
      [ ${#lib} -gt ${#best} ] && best=$lib
    fi
  done
  echo "$best"
}

rule_of() { [[ $1 == gauges/* ]] && echo "gauges/*" || echo "$1"; }

broken=0
checked=0
while IFS= read -r file; do
  from=$(library_of "$file")
  [ -n "$from" ] || continue
  while IFS=: read -r line target; do
    to=$(library_of "$target")
    [ -n "$to" ] || continue  # generated or outside the libraries
    checked=$((checked + 1))
    [ "$to" = "$from" ] && continue
    rule=$(rule_of "$from")
    target_rule=$(rule_of "$to")
    # A gauge reaches no other gauge.
    if [[ ${allowed[$rule]} == *" $target_rule "* ]] && ! { [ "$rule" = "gauges/*" ] && [ "$target_rule" = "gauges/*" ]; }; then
      continue
    fi
    may=$(echo ${allowed[$rule]})
    echo "$file:$line: $from includes $target, which is in $to: $from may include ${may:-no other library}" >&2
    broken=$((broken + 1))
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2/')
done < <(find common platform frame tools gauges host -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort)

if [ "$broken" -gt 0 ]; then
  echo "check-layers: $broken of $checked includes point up or sideways" >&2
  exit 1
fi
echo "check-layers: $checked includes, each down the layers"
