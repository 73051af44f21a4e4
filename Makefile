# The two entry points of the README:
#   make run    installs what is missing, builds and runs ovalboth
#   make test   installs what is missing, builds and runs every test
# and the parts of make test on their own:
#   make asan   the tests under the address and undefined-behaviour sanitizers
#   make fuzz   every fuzz target from a random seed for a bounded time (FUZZ_SECONDS);
#               make test runs them from a fixed seed for a fixed number of runs
#   make bench  the benchmarks and their table
# and beside them:
#   make test-cross  every cross preset's tests under its qemu, and the optimised clang build
#   make deb         the Debian packages in build/deb/, checked by lintian
#   make windows     both programs for 64-bit and 32-bit Windows, zipped in build/windows/
.PHONY: run test test-cross asan fuzz bench build deb windows clean

# make run builds only the program. Configure and build write to a log that
# is shown when they fail, so the program's own lines stand out.
RUN_LOG := build/make-run.log

run:
	@scripts/setup.sh run
	@mkdir -p build
	@{ cmake --preset release && cmake --build --preset release --target ovalboth; } >$(RUN_LOG) 2>&1 || \
	  { cat $(RUN_LOG); echo "make run: the build failed (log in $(RUN_LOG))" >&2; exit 1; }
	@scripts/run.sh build/release/ovalboth/ovalboth

test:
	@scripts/setup.sh test
	scripts/test.sh

test-cross:
	@scripts/setup.sh test
	scripts/test_cross.sh

deb:
	@scripts/setup.sh deb
	scripts/deb.sh

windows:
	@scripts/setup.sh test
	scripts/windows.sh

asan:
	@scripts/setup.sh test
	cmake --workflow --preset asan

fuzz:
	@scripts/setup.sh test
	fuzz/run.sh random

build:
	@scripts/setup.sh test
	cmake --preset release
	cmake --build --preset release

bench: build
	cmake --build --preset release --target benchmarks
	bench/run.sh build/release

clean:
	rm -rf build
