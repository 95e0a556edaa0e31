# SPDX-License-Identifier: Apache-2.0
# Front door: `make test` builds everything and runs every suite; `make run` builds the windowed
# tool and starts it against its built-in simulated module. BUILD and JOBS may be overridden.
BUILD ?= build
JOBS  ?= $(shell nproc)
# Most tests wait on the line rather than compute, so they run two per core.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
CMAKE_FLAGS ?=

# Fuzzing (clang and libFuzzer): `make fuzz` runs each target for FUZZ_SECONDS over its checked-in corpus
# (fuzz/corpus/<target>), keeping what it finds in build-fuzz/corpus/<target>; `make fuzz-check` (CI) runs
# every checked-in input, then fuzzes each target for FUZZ_CHECK_SECONDS. A single allocation above
# FUZZ_MALLOC_MB counts as a fault: the library and the simulator never need one that large.
FUZZ_TARGETS := fuzz_db_load fuzz_cfg_load fuzz_bmp_load fuzz_convert_bitmap fuzz_module_answers \
                fuzz_jobs_files fuzz_settings_file fuzz_sim_module fuzz_sim_control
FUZZ_SECONDS ?= 180
FUZZ_CHECK_SECONDS ?= 5
FUZZ_MALLOC_MB ?= 64
FUZZ_FLAGS = -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=$(FUZZ_MALLOC_MB) -max_len=$(FUZZ_MAX_LEN_$(1))
# The largest input each target needs: a .db of three users with ten 1,016-byte templates each; a .cfg
# with a block of each kind at its largest; a .bmp and an image record up to the largest record (512 KiB);
# module answers up to an image record in data packets; settings files and firmware files of a few KiB.
FUZZ_MAX_LEN_fuzz_db_load := 32768
FUZZ_MAX_LEN_fuzz_cfg_load := 8192
FUZZ_MAX_LEN_fuzz_bmp_load := 530000
FUZZ_MAX_LEN_fuzz_convert_bitmap := 524288
FUZZ_MAX_LEN_fuzz_module_answers := 540000
FUZZ_MAX_LEN_fuzz_jobs_files := 16384
FUZZ_MAX_LEN_fuzz_settings_file := 4096
FUZZ_MAX_LEN_fuzz_sim_module := 16384
FUZZ_MAX_LEN_fuzz_sim_control := 4096
# The tests that call the library from two threads (a cancel during a finger wait, with observers
# installed), under ThreadSanitizer; then every GUI test class (the window thread, the module session
# thread and its canceller), with tests/tsan-qt.supp for Qt's own libraries, which are not instrumented.
TSAN_UNIT_TESTS ?= *CancelWhileACommandWaits*
TSAN_INTEGRATION_TESTS ?= *Cancel*Finger*
TSAN_GUI_TESTS ?= ^gui\.[A-Z]

.PHONY: deps configure build test run sanitize tsan fuzz-build fuzz fuzz-check docs deb deb-check clean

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
	$(MAKE) tsan

tsan: deps
	cmake -S . -B build-tsan -DFPM_TSAN=ON -DFPM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-tsan -j $(JOBS) --target fpm_unit fpm_integration fpm-sim orvanta_gui
	TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/fpm_unit --gtest_filter='$(TSAN_UNIT_TESTS)'
	TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/fpm_integration --gtest_filter='$(TSAN_INTEGRATION_TESTS)'
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan-qt.supp" \
	  ctest --output-on-failure -R '$(TSAN_GUI_TESTS)' -j $(JOBS) --timeout 600

fuzz-build: deps
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFPM_FUZZ=ON \
	      -DFPM_BUILD_TESTS=OFF -DFPM_BUILD_BENCH=OFF -DFPM_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz: fuzz-build
	@set -e; $(foreach t,$(FUZZ_TARGETS), \
	  mkdir -p build-fuzz/corpus/$(t) build-fuzz/artifacts; \
	  build-fuzz/fuzz/$(t) $(call FUZZ_FLAGS,$(t)) -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build-fuzz/artifacts/$(t)- \
	    build-fuzz/corpus/$(t) fuzz/corpus/$(t);)

fuzz-check: fuzz-build
	@set -e; $(foreach t,$(FUZZ_TARGETS), \
	  rm -rf build-fuzz/check/$(t); mkdir -p build-fuzz/check/$(t) build-fuzz/artifacts; \
	  build-fuzz/fuzz/$(t) $(call FUZZ_FLAGS,$(t)) -max_total_time=$(FUZZ_CHECK_SECONDS) -artifact_prefix=build-fuzz/artifacts/$(t)- \
	    build-fuzz/check/$(t) fuzz/corpus/$(t);)

# The reference manual (Doxygen HTML and a manual page per function) in $(BUILD)/docs; installs
# doxygen when it is missing.
docs: configure
	@command -v doxygen >/dev/null || ./scripts/deps.sh doxygen
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target docs

# The Debian packages (libfpm0, libfpm-dev, orvanta, fpm-tools, python3-fpm) with dpkg-buildpackage from
# debian/, built from a copy of the work tree in build-deb/ (the .deb files land there), then checked
# with lintian: an error or a warning fails the target.
DEB_PACKAGES := debhelper dh-python doxygen help2man lintian nlohmann-json3-dev pkgconf qt6-base-dev \
                qt6-base-dev-tools python3
deb:
	./scripts/deps.sh $(DEB_PACKAGES)
	rm -rf build-deb && mkdir -p build-deb/src
	git ls-files -z --cached --others --exclude-standard | \
	  tar --null --ignore-failed-read -cf - -T - 2>/dev/null | tar -xf - -C build-deb/src
	cd build-deb/src && DEB_BUILD_OPTIONS="parallel=$(JOBS)" dpkg-buildpackage -b -us -uc
	lintian --fail-on error,warning --display-info build-deb/*.deb

# Installs the packages of `make deb` with apt-get, checks that they work, and removes them (root).
deb-check:
	tests/package/check_debs.sh build-deb

# Builds the windowed tool alone and starts it against its built-in simulated module.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target orvanta
	$(BUILD)/app/orvanta --demo $(ARGS)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-deb
