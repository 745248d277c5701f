# Set-up, build and tests on a fresh machine. `make test` installs what the build needs,
# configures, builds and runs every test.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 30
# The weekly run: an hour a target, half the processors' worth of targets at a time.
FUZZ_LONG_SECONDS ?= 3600
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test sanitize-test tsan-test fuzz-build fuzz fuzz-long bench clean run example-picture

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=ON -DZV_LTO=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

sanitize-test: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_WERROR=ON -DZV_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# The playback tests under ThreadSanitizer: the audio task, the sound device's thread and the
# main thread over a play, pause, seek and stop cycle on the null back end. Then the headless
# browser plays the example page with the plug-in: the library is unloaded before the browser
# exits, and nothing of it may be left to run at the exit.
tsan-test: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_WERROR=OFF -DZV_BENCH=OFF \
		-DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g" -DCMAKE_C_FLAGS="-fsanitize=thread -O1 -g" \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_DIR) -j $(JOBS) --target playback_tests zelvane-browser zelvane_plugin \
		zv_examples zv_music_face zv_sound_base
	cd $(TSAN_DIR)/tests && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ZELVANE_SOUND=null ./playback_tests
	TSAN_OPTIONS="halt_on_error=1" $(TSAN_DIR)/browser/zelvane-browser $(TSAN_DIR)/examples/example.html \
		--wav $(TSAN_DIR)/example.wav --seconds 3

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz: fuzz-build
	bash scripts/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

fuzz-long: fuzz-build
	bash scripts/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_LONG_SECONDS)

# The main job: the headless browser on the example page, writing its picture and its sound (the
# first score plays as soon as it has arrived: 50 seconds of the browser's clock hold all of it).
run: build
	$(BUILD_DIR)/browser/zelvane-browser $(BUILD_DIR)/examples/example.html \
		--shot $(BUILD_DIR)/example.png --wav $(BUILD_DIR)/example.wav --seconds 50

# Remakes the pictures the README shows: the example page, and a full page of a quartet.
example-picture: run
	cp $(BUILD_DIR)/example.png docs/example.png
	$(BUILD_DIR)/browser/zelvane-browser $(BUILD_DIR)/examples/quartet-page.html --shot docs/quartet-page.png

bench: build
	$(BUILD_DIR)/bench/zv_bench

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR)
