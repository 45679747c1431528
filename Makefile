# make         install what is missing, build the Windows modules into dist/gauges/, the native
#              host (which runs them in an emulated CPU) and gaugehost.exe into dist/bin/, the
#              FlightGear protocol and map into dist/flightgear/, and render previews into
#              dist/previews/ with the native host
# make test    build the native, native-asan (sanitized, with the fuzz targets), windows, linux32
#              and linux32-asan targets and run every test
#              that this machine can run (each preset's summary names what was skipped and
#              why), then the README's commands against dist/ and the release archives
# make release pack dist/ into release/: the gauges laid out as the simulator's folder, and the
#              host for Linux and for Windows
# make install copy the host and the modules to $(PREFIX) (bin/, gauges/), under $(DESTDIR)
# make bench   time each module through both hosts, drawing and encoding (Google Benchmark) and
#              print one table (scripts/bench.sh)
# make fuzz    run every fuzz target for FUZZ_SECONDS (600) each, from the committed seeds
# make format  apply .clang-format to every C and C++ file of the project
# make clean   remove build/, dist/ and release/

PRESETS := native native-asan windows linux32 linux32-asan
FUZZ_SECONDS ?= 600
FUZZ_TARGETS := pe bitmap layout panel_cfg json module feed
PREFIX ?= /opt/kv-gauges

.PHONY: all setup test release install clean previews fuzz bench format

all: setup
	cmake --preset native
	cmake --build --preset native
	cmake --install build/native --prefix dist --strip
	@scripts/flightgear-files.sh dist
	$(MAKE) --no-print-directory previews

setup:
	@scripts/setup-deps.sh

previews:
	@scripts/render-previews.sh dist

release: all
	@rm -rf release
	@scripts/make-release.sh dist release

install: all
	DESTDIR="$(DESTDIR)" cmake --install build/native --prefix "$(PREFIX)" --strip

test: setup release
	@set -e; for p in $(PRESETS); do \
	  echo "== $$p"; \
	  cmake --workflow --preset $$p; \
	  scripts/skip-report.sh build/$$p; \
	done
	@echo "== dist"
	@tests/dist_test.sh dist release

bench: all
	cmake --build --preset native --target gauge_bench
	@if [ "$$(scripts/run32-probe.sh)" = native ]; then \
	  cmake --preset linux32 && cmake --build --preset linux32 --target gauge_bench; fi
	@scripts/bench.sh

# The native-asan preset takes the modules the native one built.
fuzz: all
	cmake --preset native-asan
	cmake --build --preset native-asan
	@set -e; for t in $(FUZZ_TARGETS); do \
	  scripts/fuzz.sh build/native-asan/bin/fuzz_$$t $(FUZZ_SECONDS) tests/fuzz/corpus \
	    build/native-asan/tests/fuzz/fuzz_$$t build/native/pe/gauges build/native/pe/broken; \
	done

format: setup
	@git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format -i --style=file
	@echo "format: every C and C++ file as .clang-format says"

clean:
	rm -rf build dist release
