# Pagewell: the two entry points are `make run` and `make test`.
JOBS ?= $(shell nproc)

# A user's build: Release, warnings shown but never fatal.
CONFIGURE = cmake -S . -DCMAKE_BUILD_TYPE=Release
# The test builds: warnings are errors.
CONFIGURE_STRICT = $(CONFIGURE) -DPAGEWELL_WERROR=ON

.PHONY: deps build build-test build-asan build-clang build-fuzz run test test-normal test-asan \
	test-clang test-fuzz test-package package bench clean

deps:
	bash scripts/install-deps.sh

build: deps
	$(CONFIGURE) -B build
	cmake --build build -j $(JOBS)

build-test: deps
	$(CONFIGURE_STRICT) -B build
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPAGEWELL_WERROR=ON -DPAGEWELL_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

# Everything, the window included, built and tested with clang as a second compiler.
build-clang: deps
	CC=clang CXX=clang++ $(CONFIGURE_STRICT) -B build-clang
	cmake --build build-clang -j $(JOBS)

# The libFuzzer targets: clang with coverage, AddressSanitizer and UndefinedBehaviorSanitizer.
build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DPAGEWELL_FUZZ=ON -DPAGEWELL_BUILD_WINDOW=OFF -DPAGEWELL_BUILD_TESTS=OFF -DPAGEWELL_WERROR=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all

run: build
	bash scripts/run.sh

test-normal: build-test
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: build-asan
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

test-clang: build-clang
	ctest --test-dir build-clang --output-on-failure -j $(JOBS)

# The Release build installed into a temporary prefix and packaged, every file checked.
test-package: build-test
	bash tests/package/InstallAndPackage.sh build

# The Debian package, build/pagewell_<version>_<arch>.deb.
package: build
	cd build && cpack -G DEB

# Each fuzz target over its committed corpus, about a minute in all.
test-fuzz: build-fuzz
	bash fuzz/run-corpora.sh

test: test-normal test-package test-asan test-clang test-fuzz

bench: build
	bash scripts/install-deps.sh --bench
	bash bench/run.sh

clean:
	rm -rf build build-asan build-clang build-fuzz
