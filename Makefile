# The quick start (make demo, make test) and the commands behind it.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test sanitize tsan demo fixtures format lint clean

all: build

deps:
	@sh scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Every test, then the whole suite again under the sanitizers.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) sanitize tsan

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

demo: build
	BUILD=$(BUILD) sh scripts/demo.sh

# Remakes tests/fixtures from their producers (needs python3 and pigz).
fixtures:
	sh tests/fixtures/make_fixtures.sh

format:
	clang-format -i codec/*.cpp codec/*.h module/*.cpp module/*.h tests/unit/*.cpp tests/unit/*.h

lint: build
	clang-tidy -p $(BUILD) --quiet codec/*.cpp module/*.cpp
	cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance --std=c++17 -I . codec module

clean:
	rm -rf $(BUILD) build-asan build-tsan
