# Front door: `make test` builds everything and runs every suite; `make run` builds and starts
# the module simulator. BUILD and JOBS may be overridden.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test run sanitize clean

deps:
	./scripts/deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DFPM_SANITIZE=ON -DFPM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"

run: build
	$(BUILD)/sim/fpm-sim $(ARGS)

clean:
	rm -rf build build-asan
