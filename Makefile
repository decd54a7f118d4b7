# The quick start (make demo, make test) and the commands behind it.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test demo fixtures format lint clean bench

all: build

deps:
	@sh scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	BUILD=$(BUILD) sh scripts/demo.sh

# Remakes tests/fixtures from their producers (needs python3 and pigz).
fixtures:
	sh tests/fixtures/make_fixtures.sh

format:
	clang-format -i codec/*.cpp codec/*.h module/*.cpp module/*.h tests/unit/*.cpp tests/unit/*.h bench/*.cpp

lint: build
	clang-tidy -p $(BUILD) --quiet codec/*.cpp module/*.cpp
	cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance --std=c++17 -I . codec module

clean:
	rm -rf $(BUILD)

# The module against an ideal binding and Python's zlib: bench/results.md and bench/results.png.
# BENCH_SIZES, BENCH_CORPORA and BENCH_RUNS shorten a quick run (see bench/run.sh).
bench:
	@sh scripts/deps.sh bench
	sh bench/run.sh
