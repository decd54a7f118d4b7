# The quick start (make demo, make test) and the commands behind it.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The Lua ABIs make test covers, and those the sanitizer and thread runs cover. A version's
# tree is $(BUILD) for 5.1 (which serves LuaJIT too) and $(BUILD)-<version> for the others;
# likewise build-asan and build-tsan.
LUA_VERSIONS ?= 5.1 5.2 5.3 5.4
SANITIZE_VERSIONS ?= 5.1 5.4
tree = $(if $(filter 5.1,$(2)),$(1),$(1)-$(2))
trees = $(foreach v,$(2),$(call tree,$(1),$(v)))

BUILDS = $(addprefix build-,$(LUA_VERSIONS))
ASAN_BUILDS = $(addprefix asan-,$(SANITIZE_VERSIONS))
TSAN_BUILDS = $(addprefix tsan-,$(SANITIZE_VERSIONS))

.PHONY: all deps build builds test test-nginx test-windows test-cross sanitize tsan fuzz fuzz-smoke bench demo fixtures \
  format lint clean $(BUILDS) $(ASAN_BUILDS) $(TSAN_BUILDS)

all: build

deps:
	@sh scripts/deps.sh

build: build-5.1

# build-5.4 and the like: one version's tree. Trees built at once share make's job slots,
# which the + lends to the build underneath.
$(BUILDS): build-%: deps
	cmake -S . -B $(call tree,$(BUILD),$*) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQVRAVELIN_LUA_VERSION=$*
	+cmake --build $(call tree,$(BUILD),$*)

builds: deps
	$(MAKE) --no-print-directory -j $(JOBS) $(BUILDS)

# Every test under every version, then the whole suite again under the sanitizers.
test: builds
	for t in $(call trees,$(BUILD),$(LUA_VERSIONS)); do \
	  (cd $$t && ctest --output-on-failure -j $(JOBS)) || exit 1; \
	done
	$(MAKE) sanitize tsan fuzz-smoke

# The module and every test with AddressSanitizer and UBSan; any report fails its test. The
# heap tests ask for impossible sizes, which ASan must then refuse rather than abort on.
sanitize: deps
	$(MAKE) --no-print-directory -j $(JOBS) $(ASAN_BUILDS)
	for t in $(call trees,build-asan,$(SANITIZE_VERSIONS)); do \
	  (cd $$t && ASAN_OPTIONS=allocator_may_return_null=1 ctest --output-on-failure -j $(JOBS)) \
	    || exit 1; \
	done

$(ASAN_BUILDS): asan-%:
	cmake -S . -B $(call tree,build-asan,$*) -DQVRAVELIN_SANITIZE=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVRAVELIN_LUA_VERSION=$*
	+cmake --build $(call tree,build-asan,$*)

# The thread test with ThreadSanitizer.
tsan: deps
	$(MAKE) --no-print-directory -j $(JOBS) $(TSAN_BUILDS)
	for t in $(call trees,build-tsan,$(SANITIZE_VERSIONS)); do \
	  (cd $$t && ctest --output-on-failure -R '^Threads\.') || exit 1; \
	done

$(TSAN_BUILDS): tsan-%:
	cmake -S . -B $(call tree,build-tsan,$*) -DQVRAVELIN_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQVRAVELIN_LUA_VERSION=$*
	+cmake --build $(call tree,build-tsan,$*) --target qvravelin thread_tests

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

# qvravelin.dll cross-built with MinGW-w64 and tested under Wine, for Lua 5.1 (lua.exe and
# luajit.exe) and 5.4 built from Debian's sources; and the module on arm64 and big-endian
# s390x under qemu-user. Not part of make test: they install toolchains and take minutes.
test-windows:
	@sh scripts/deps.sh windows
	BUILD=$(BUILD) JOBS=$(JOBS) sh scripts/test-windows.sh

test-cross:
	@sh scripts/deps.sh cross
	BUILD=$(BUILD) JOBS=$(JOBS) sh scripts/test-cross.sh

demo: deps
	$(MAKE) --no-print-directory -j $(JOBS) build-5.1 build-5.4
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
	rm -rf $(BUILD) $(BUILD)-5.* $(BUILD)-windows $(BUILD)-cross build-asan build-asan-5.* build-tsan build-tsan-5.* build-bench \
	  build-bench-5.* $(FUZZ_BUILD)

# The module against an ideal binding and Python's zlib: bench/results.md and its two plots.
# BENCH_SMALL_ONLY=1, BENCH_SIZES, BENCH_CORPORA, BENCH_RUNS and BENCH_HOSTS shorten a run (see
# bench/run.sh); each host's Lua version gets a build of its own.
bench:
	@sh scripts/deps.sh bench
	sh bench/run.sh
