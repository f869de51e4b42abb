# Quick start: `make run` or `make test` on a fresh Debian 12 machine.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-under-load clean sanitize bench

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Without ARGS: the bundled demo project on the simulated target.
DEMO_PROJECT ?= demo/demo.cvproj

run: build
	./$(BUILD_DIR)/app/corvane $(if $(ARGS),$(ARGS),$(DEMO_PROJECT))

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Every test three times beside CPU hogs, and three times pinned to two cores: what depends on timing fails.
test-under-load: build
	bash scripts/test-under-load.sh $(BUILD_DIR)

sanitize:
	$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="-DCORVANE_SANITIZE=ON"

clean:
	rm -rf $(BUILD_DIR)
