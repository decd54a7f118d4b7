# The quick start (make demo, make test) and the commands behind it.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Every Lua ABI the module is built for, those make test covers (all of them unless narrowed),
# and those the sanitizer and thread runs cover. A version's tree is $(BUILD) for 5.1 (which
# serves LuaJIT too) and $(BUILD)-<version> for the others; likewise build-asan and build-tsan.
ALL_VERSIONS = 5.1 5.2 5.3 5.4 5.5
LUA_VERSIONS ?= $(ALL_VERSIONS)
SANITIZE_VERSIONS ?= 5.1 5.4 5.5
tree = $(if $(filter 5.1,$(2)),$(1),$(1)-$(2))
trees = $(foreach v,$(2),$(call tree,$(1),$(v)))

# Lua 5.5, which Debian 12 lacks, is built from its sources into $(LUA55) by scripts/lua5.5.sh
# (once; later runs find it built); its trees take the headers, library and interpreter there.
LUA55 = $(abspath $(BUILD))/lua-5.5
lua_args = $(if $(filter 5.5,$(1)),-DLUA_INCLUDE_DIR=$(LUA55)/include -DCMAKE_PREFIX_PATH=$(LUA55))
# Debian 12's LuaRocks 3.8 cannot read Lua 5.5's headers: the 5.5 tree builds its rock with
# Debian unstable's LuaRocks, unpacked into $(LUAROCKS55) by scripts/luarocks-unstable.sh (once).
LUAROCKS55 = $(abspath $(BUILD))/luarocks-unstable
rock_args = $(if $(filter 5.5,$(1)),-DLUAROCKS=$(LUAROCKS55)/bin/luarocks)

# Every tree configured here has its tests, whatever an earlier configure of its folder said,
# and a ctest run that finds no tests fails. Every ctest runs with the README's LUA_CPATH and
# LUA_CPATH_5_x exported, pointing at decoys, and a decoy qvravelin.so in the checkout
# (tests/user_env.sh): each test must load the module its tree built all the same.
configure = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVRAVELIN_TESTS=ON \
  -DQVRAVELIN_LUA_VERSION=$(2) $(call lua_args,$(2)) -DQVRAVELIN_OTHER_LUA_DIRS=$(LUA55)/bin
CTEST = sh "$(CURDIR)/tests/user_env.sh" ctest --no-tests=error --output-on-failure

BUILDS = $(addprefix build-,$(ALL_VERSIONS))
ASAN_BUILDS = $(addprefix asan-,$(ALL_VERSIONS))
TSAN_BUILDS = $(addprefix tsan-,$(ALL_VERSIONS))

.PHONY: all help deps lua-5.5 luarocks-unstable build builds check test test-nginx test-windows test-cross sanitize tsan fuzz fuzz-smoke bench \
  demo fixtures format check-format lint clean $(BUILDS) $(ASAN_BUILDS) $(TSAN_BUILDS)

all: build

help:
	@echo 'make [target] [BUILD=dir] [JOBS=n] [LUA_VERSIONS="5.1 5.4"] [SANITIZE_VERSIONS=...]'
	@echo '  all             the default: build'
	@echo '  build           the 5.1 module (Lua 5.1 and LuaJIT) and its tests in $(BUILD)/'
	@echo '  build-5.x       one version'"'"'s tree, 5.1 to 5.5: $(BUILD)/ for 5.1, else $(BUILD)-5.x/'
	@echo '  builds          the trees of LUA_VERSIONS at once'
	@echo '  check           formatting, lint and every test of the 5.1 tree: the quick run while working'
	@echo '  test            formatting, lint, every test of every tree, then test-libdeflate, test-libcxx, sanitize, tsan, fuzz-smoke'
	@echo '  test-libdeflate the unit tests against libdeflate 1.23, built in $(BUILD)/libdeflate-1.23/'
	@echo '  test-libcxx     every test of a 5.4 tree built by clang++ with libc++, in $(BUILD)-libcxx/'
	@echo '  check-format    fails if clang-format would change a C++ source'
	@echo '  sanitize        every test under ASan and UBSan, for SANITIZE_VERSIONS'
	@echo '  asan-5.x        one version'"'"'s ASan and UBSan tree, build-asan[-5.x]/'
	@echo '  tsan            the thread test under ThreadSanitizer, for SANITIZE_VERSIONS'
	@echo '  tsan-5.x        one version'"'"'s ThreadSanitizer tree, build-tsan[-5.x]/'
	@echo '  fuzz-smoke      each libFuzzer target for 7 s, fuzz/corpus/ replayed first, in $(FUZZ_BUILD)/'
	@echo '  fuzz            each libFuzzer target for FUZZ_SECONDS (default 60); FUZZ_MERGE=1 grows fuzz/corpus/'
	@echo '  test-nginx      the nginx example (its Lua module replaces Debian'"'"'s luajit)'
	@echo '  test-windows    qvravelin.dll built with MinGW-w64 by CMake and LuaRocks, tested under Wine'
	@echo '  test-cross      the tests on arm64, 32-bit ARM and s390x under qemu-user, in build-cross/'
	@echo '  demo            compresses a real file, restores it, gunzips it'
	@echo '  bench           the benchmark: bench/results.md and its plots (see bench/README.md)'
	@echo '  deps            installs the Debian packages the build and tests need, if missing'
	@echo '  lua-5.5         Lua 5.5 built from its sources in $(BUILD)/lua-5.5/, once'
	@echo '  luarocks-unstable  Debian unstable'"'"'s LuaRocks, for the 5.5 rock, in $(BUILD)/luarocks-unstable/'
	@echo '  libdeflate-new  libdeflate 1.23 built from Debian 13'"'"'s sources in $(BUILD)/libdeflate-1.23/, once'
	@echo '  googletest-libcxx  GoogleTest built with libc++ from Debian'"'"'s sources in $(BUILD)/googletest-libc++/, once'
	@echo '  fixtures        remakes tests/fixtures (needs python3, pigz and the unit tests of $(BUILD)/)'
	@echo '  format          clang-format over the C++ sources'
	@echo '  lint            clang-tidy and cppcheck'
	@echo '  clean           removes every build folder and what the README'"'"'s commands leave'
	@echo '  help            this list'

deps:
	@sh scripts/deps.sh

lua-5.5:
	@JOBS=$(JOBS) sh scripts/lua5.5.sh $(LUA55)

luarocks-unstable:
	@sh scripts/luarocks-unstable.sh $(LUAROCKS55)

build: build-5.1

build-5.5 asan-5.5 tsan-5.5: lua-5.5
build-5.5: luarocks-unstable

# build-5.4 and the like: one version's tree. Trees built at once share make's job slots,
# which the + lends to the build underneath.
$(BUILDS): build-%: deps
	$(call configure,$(call tree,$(BUILD),$*),$*) $(call rock_args,$*)
	+cmake --build $(call tree,$(BUILD),$*)

builds: deps
	$(MAKE) --no-print-directory -j $(JOBS) $(addprefix build-,$(LUA_VERSIONS))

# The run while working: the formatting, the lint and every test of the 5.1 tree, which the
# lint reads. make test runs all of it, with every other tree and the runs below.
check: check-format lint
	cd $(BUILD) && $(CTEST) -j $(JOBS)

# The formatting, the lint (once the 5.1 tree it reads is built), every test under every
# version, then the whole suite again under the sanitizers.
# Lua 5.5 comes first, so that every tree finds it and tries its module under it too, which must
# refuse it; and the LuaRocks the 5.5 tree's rock test runs.
test: check-format $(if $(filter 5.5,$(LUA_VERSIONS)),lua-5.5 luarocks-unstable) builds
	$(MAKE) --no-print-directory lint
	for t in $(call trees,$(BUILD),$(LUA_VERSIONS)); do \
	  (cd $$t && $(CTEST) -j $(JOBS)) || exit 1; \
	done
	$(MAKE) test-libdeflate test-libcxx sanitize tsan fuzz-smoke

# libdeflate 1.23, built from its sources into $(LIBDEFLATE_NEW) by scripts/libdeflate.sh (once),
# and a 5.1 tree linked with it, whose unit tests hold uncompress to zlib's answers under a
# libdeflate that refuses some streams Debian 12's 1.14 takes.
LIBDEFLATE_NEW = $(abspath $(BUILD))/libdeflate-1.23
LIBDEFLATE_TREE = $(BUILD)-5.1-libdeflate
.PHONY: libdeflate-new test-libdeflate

libdeflate-new:
	@JOBS=$(JOBS) sh scripts/libdeflate.sh $(LIBDEFLATE_NEW)

test-libdeflate: deps libdeflate-new
	$(call configure,$(LIBDEFLATE_TREE),5.1) -DCMAKE_PREFIX_PATH=$(LIBDEFLATE_NEW)
	+cmake --build $(LIBDEFLATE_TREE) --target unit_tests
	sh scripts/linked-libs.sh $(LIBDEFLATE_TREE)/tests/unit_tests | grep -F '$(LIBDEFLATE_NEW)/lib/libdeflate.'
	$(LIBDEFLATE_TREE)/tests/unit_tests

# A 5.4 tree built by clang++ with libc++, the C++ runtime of macOS's toolchain, and its whole
# ctest: the module, the unit tests' heap seam and the hosts build where libstdc++ is absent.
# Debian's libgtest.a is libstdc++'s, so GoogleTest is built with libc++ into $(GTEST_LIBCXX) by
# scripts/googletest-libcxx.sh (once). CMake hands CMAKE_CXX_FLAGS to the C++ links too, so
# -stdlib=libc++ reaches every compile and link; its unit tests must load libc++, no libstdc++.
GTEST_LIBCXX = $(abspath $(BUILD))/googletest-libc++
LIBCXX_TREE = $(BUILD)-libcxx
.PHONY: googletest-libcxx test-libcxx

googletest-libcxx:
	@JOBS=$(JOBS) sh scripts/googletest-libcxx.sh $(GTEST_LIBCXX)

test-libcxx: deps googletest-libcxx
	$(call configure,$(LIBCXX_TREE),5.4) -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_PREFIX_PATH=$(GTEST_LIBCXX)
	+cmake --build $(LIBCXX_TREE)
	sh scripts/linked-libs.sh $(LIBCXX_TREE)/tests/unit_tests >$(LIBCXX_TREE)/unit_tests.libs
	grep -F 'libc++.' $(LIBCXX_TREE)/unit_tests.libs
	! grep -F 'libstdc++' $(LIBCXX_TREE)/unit_tests.libs
	cd $(LIBCXX_TREE) && $(CTEST) -j $(JOBS)

# The module and every test with AddressSanitizer and UBSan; any report fails its test. The
# heap tests ask for impossible sizes, which ASan must then refuse rather than abort on.
sanitize: deps
	$(MAKE) --no-print-directory -j $(JOBS) $(addprefix asan-,$(SANITIZE_VERSIONS))
	for t in $(call trees,build-asan,$(SANITIZE_VERSIONS)); do \
	  (cd $$t && ASAN_OPTIONS=allocator_may_return_null=1 $(CTEST) -j $(JOBS)) || exit 1; \
	done

$(ASAN_BUILDS): asan-%:
	$(call configure,$(call tree,build-asan,$*),$*) -DQVRAVELIN_SANITIZE=ON
	+cmake --build $(call tree,build-asan,$*)

# The thread test with ThreadSanitizer.
tsan: deps
	$(MAKE) --no-print-directory -j $(JOBS) $(addprefix tsan-,$(SANITIZE_VERSIONS))
	for t in $(call trees,build-tsan,$(SANITIZE_VERSIONS)); do \
	  (cd $$t && $(CTEST) -R '^Threads\.') || exit 1; \
	done

$(TSAN_BUILDS): tsan-%:
	$(call configure,$(call tree,build-tsan,$*),$*) -DQVRAVELIN_TSAN=ON
	+cmake --build $(call tree,build-tsan,$*) --target qvravelin thread_tests

# libFuzzer targets (clang++, ASan and UBSan) in $(FUZZ_BUILD): FUZZ_SECONDS per target (0: none),
# or about 50 s in all for fuzz-smoke, each after replaying its corpus in fuzz/corpus/<target>/.
# FUZZ_WORKERS=N runs each target in N processes, FUZZ_TARGETS="a b" only those, FUZZ_MAX_LEN
# bounds the inputs made, and FUZZ_MERGE=1 merges what make fuzz found into fuzz/corpus/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz_env = JOBS=$(JOBS) BUILD=$(FUZZ_BUILD) FUZZ_WORKERS=$(or $(FUZZ_WORKERS),1) \
  FUZZ_TARGETS='$(FUZZ_TARGETS)' FUZZ_MAX_LEN=$(FUZZ_MAX_LEN)

fuzz: deps
	$(fuzz_env) FUZZ_MERGE=$(FUZZ_MERGE) sh scripts/fuzz.sh $(FUZZ_SECONDS)

fuzz-smoke: deps
	$(fuzz_env) FUZZ_MERGE=0 sh scripts/fuzz.sh 7

# examples/nginx/ served by nginx's Lua module, with real and damaged bodies. Not part of make
# test: nginx's Lua module brings OpenResty's LuaJIT, which removes Debian's luajit; from then on
# scripts/deps.sh installs luajit2 for the luajit command.
test-nginx:
	@sh scripts/deps.sh nginx
	$(MAKE) build
	BUILD=$(BUILD) sh scripts/test-nginx.sh

# qvravelin.dll cross-built with MinGW-w64, by CMake and by LuaRocks, and tested under Wine, for
# Lua 5.1 (lua.exe and luajit.exe) and 5.4 built from Debian's sources; and the module on arm64,
# 32-bit ARM (armhf) and big-endian s390x under qemu-user. Not part of make test: they install
# toolchains and take minutes.
test-windows:
	@sh scripts/deps.sh windows
	BUILD=$(BUILD) JOBS=$(JOBS) sh scripts/test-windows.sh

test-cross:
	@sh scripts/deps.sh cross
	BUILD=$(BUILD) JOBS=$(JOBS) sh scripts/test-cross.sh

# The demo runs the two modules alone: their trees are configured as make test configures them,
# but only the module is built.
demo: deps
	$(call configure,$(BUILD),5.1)
	$(call configure,$(BUILD)-5.4,5.4)
	cmake --build $(BUILD) --target qvravelin -j $(JOBS)
	cmake --build $(BUILD)-5.4 --target qvravelin -j $(JOBS)
	BUILD=$(BUILD) sh scripts/demo.sh

# Remakes tests/fixtures from their producers (needs python3, pigz and $(BUILD)'s unit tests).
fixtures:
	UNIT_TESTS=$(abspath $(BUILD))/tests/unit_tests sh tests/fixtures/make_fixtures.sh

# The C++ sources make format formats and make test checks.
FORMAT_FILES = $(wildcard codec/*.cpp codec/*.h module/*.cpp module/*.h tests/unit/*.cpp \
  tests/unit/*.h tests/host/*.cpp tests/host/*.h bench/*.cpp fuzz/*.cpp fuzz/*.h)

format:
	clang-format -i $(FORMAT_FILES)

check-format:
	clang-format --dry-run -Werror $(FORMAT_FILES)

# clang-tidy counts what it finds in the system's headers and does not show ("N warnings
# generated."); only that count is left out, and any finding of ours fails.
lint: build
	clang-tidy -p $(BUILD) --quiet codec/*.cpp module/*.cpp 2>$(BUILD)/clang-tidy.log; \
	  status=$$?; grep -v '^[0-9]* warnings generated\.$$' $(BUILD)/clang-tidy.log >&2; \
	  exit $$status
	cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance --std=c++17 -I . codec module

# Every build folder, and what the README's own commands leave in the checkout: the CMake
# section's build-release-5.x/, the Windows section's build-win/, the by-hand qvravelin.so, a
# rock packed there, and the notes.txt.gz and notes.txt of the C host's lines (tests/clean.sh
# holds the list to the README).
clean:
	rm -rf $(BUILD) $(BUILD)-5.* $(BUILD)-libcxx $(BUILD)-windows $(BUILD)-cross build-asan \
	  build-asan-5.* build-tsan build-tsan-5.* build-bench build-bench-5.* $(FUZZ_BUILD) build.luarocks \
	  build-release-5.* build-win qvravelin.so qvravelin-*.rock notes.txt.gz notes.txt

# The module against an ideal binding and Python's zlib: bench/results.md and its two plots.
# BENCH_SMALL_ONLY=1, BENCH_SIZES, BENCH_CORPORA, BENCH_OPERATIONS, BENCH_RUNS and BENCH_HOSTS
# shorten a run (see bench/run.sh); a run without both tables writes into build-bench/ instead.
# Each host's Lua version gets a build of its own.
bench:
	@sh scripts/deps.sh bench
	JOBS=$(JOBS) sh bench/run.sh
