# make       install what is missing, build the Windows modules into dist/gauges/, the native
#            host (which runs them in an emulated CPU) and gaugehost.exe into dist/bin/, and
#            render previews into dist/previews/ with the native host
# make test  build the windows, linux32, linux32-asan and native targets and run every test
#            that this machine can run; each preset's summary names what was skipped and why
# make clean remove build/ and dist/

PRESETS := native windows linux32 linux32-asan

.PHONY: all setup test clean previews

all: setup
	cmake --preset native
	cmake --build --preset native
	cmake --install build/native --prefix dist --strip
	$(MAKE) --no-print-directory previews

setup:
	@scripts/setup-deps.sh

previews:
	@scripts/render-previews.sh dist

test: setup
	@set -e; for p in $(PRESETS); do \
	  echo "== $$p"; \
	  cmake --workflow --preset $$p; \
	  scripts/skip-report.sh build/$$p; \
	done

clean:
	rm -rf build dist
