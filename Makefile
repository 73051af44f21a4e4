# The two entry points of the README:
#   make run    installs what is missing, builds and runs ovalboth
#   make test   installs what is missing, builds and runs every test
.PHONY: run test setup build asan bench fuzz clean

setup:
	@scripts/setup.sh

build: setup
	cmake --preset release
	cmake --build --preset release

run: build
	scripts/run.sh build/release/ovalboth/ovalboth

test: setup
	scripts/test.sh

bench: build
	bench/run.sh build/release

clean:
	rm -rf build
