# make         install what is missing, build the Windows modules into dist/gauges/, the native
#              host (which runs them in an emulated CPU) and gaugehost.exe into dist/bin/, and
#              render previews into dist/previews/ with the native host
# make test    build the windows, linux32, linux32-asan and native targets and run every test
#              that this machine can run (each preset's summary names what was skipped and
#              why), then the README's commands against dist/ and the release archives
# make release pack dist/ into release/: the gauges laid out as the simulator's folder, and the
#              host for Linux and for Windows
# make install copy the host and the modules to $(PREFIX) (bin/, gauges/), under $(DESTDIR)
# make clean   remove build/, dist/ and release/

PRESETS := native windows linux32 linux32-asan
PREFIX ?= /opt/kv-gauges

.PHONY: all setup test release install clean previews

all: setup
	cmake --preset native
	cmake --build --preset native
	cmake --install build/native --prefix dist --strip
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

clean:
	rm -rf build dist release
