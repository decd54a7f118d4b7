# The quick start (make demo, make test) and the commands behind it.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test test-nginx sanitize tsan fuzz fuzz-smoke bench demo fixtures format lint clean

all: build

deps:
	@sh scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Every test, then the whole suite again under the sanitizers.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) sanitize tsan fuzz-smoke

# The module and every test with AddressSanitizer and UBSan; any report fails its test. The
# heap tests ask for impossible sizes, which ASan must then refuse rather than abort on.
sanitize: deps
	cmake -S . -B build-asan -DQVRAVELIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=allocator_may_return_null=1 ctest --output-on-failure -j $(JOBS)

# The thread test with ThreadSanitizer.
tsan: deps
	cmake -S . -B build-tsan -DQVRAVELIN_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-tsan -j $(JOBS) --target qvravelin thread_tests
	cd build-tsan && ctest --output-on-failure -R '^Threads\.'

# libFuzzer targets (clang++, ASan and UBSan) in $(FUZZ_BUILD): FUZZ_SECONDS per target, or
# about 30 s in all for fuzz-smoke. FUZZ_WORKERS=N runs each target in N processes.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz: deps
	BUILD=$(FUZZ_BUILD) sh scripts/fuzz.sh $(FUZZ_SECONDS)

fuzz-smoke: deps
	BUILD=$(FUZZ_BUILD) sh scripts/fuzz.sh 7

# examples/nginx/ served by nginx's Lua module, with real and damaged bodies. Not part of make
# test: nginx's Lua module brings OpenResty's LuaJIT, which removes Debian's luajit; from then on
# scripts/deps.sh installs luajit2 for the luajit command.
test-nginx:
	@sh scripts/deps.sh nginx
	$(MAKE) build
	BUILD=$(BUILD) sh scripts/test-nginx.sh

demo: build
	BUILD=$(BUILD) sh scripts/demo.sh

# Remakes tests/fixtures from their producers (needs python3 and pigz).
fixtures:
	sh tests/fixtures/make_fixtures.sh

format:
	clang-format -i codec/*.cpp codec/*.h module/*.cpp module/*.h tests/unit/*.cpp tests/unit/*.h \
	  tests/host/*.cpp tests/host/*.h bench/*.cpp
	clang-format -i fuzz/*.cpp fuzz/*.h

lint: build
	clang-tidy -p $(BUILD) --quiet codec/*.cpp module/*.cpp
	cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance --std=c++17 -I . codec module

clean:
	rm -rf $(BUILD) build-asan build-tsan build-bench build-bench-5.* $(FUZZ_BUILD)

# The module against an ideal binding and Python's zlib: bench/results.md and its two plots.
# BENCH_SMALL_ONLY=1, BENCH_SIZES, BENCH_CORPORA, BENCH_RUNS and BENCH_HOSTS shorten a run (see
# bench/run.sh).
bench:
	@sh scripts/deps.sh bench
	sh bench/run.sh
