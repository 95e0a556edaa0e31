# Front door: `make test` builds everything and runs every suite; `make run` builds and starts
# the module simulator. BUILD and JOBS may be overridden.
BUILD ?= build
JOBS  ?= $(shell nproc)
# Most tests wait on the line rather than compute, so they run two per core.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
CMAKE_FLAGS ?=

.PHONY: deps configure build test run sanitize clean

deps:
	./scripts/deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DFPM_SANITIZE=ON -DFPM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"

run: build
	$(BUILD)/sim/fpm-sim $(ARGS)

clean:
	rm -rf build build-asan
