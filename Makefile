# Zorvia — top-level entry points. Every target sets up what it needs first.
SHELL := /bin/bash
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr
GENERATOR  := -G Ninja

# The development build finds the renderer stand-in it built; an install
# points the program at the installed one.
CONFIGURE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=ON \
                   -DZV_PDFIUM_DIR=$(abspath $(BUILD))/zv-pdfium
ASAN_FLAGS      := -DCMAKE_BUILD_TYPE=Debug -DZV_WERROR=ON -DZV_SANITIZE=ON \
                   -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

FORMAT_DIRS := core zv-pdfium zv-logic zv-app bench fuzz

.PHONY: all deps configure build asan run test unit-tests asan-tests format format-check install bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) $(CONFIGURE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(GENERATOR) $(ASAN_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/zv-app/zorvia ]; then \
	  bash scripts/run-demo.sh $(BUILD); \
	else \
	  echo "zorvia: the program itself is not built yet; only the core library and its tests exist so far."; \
	fi

unit-tests: build
	@cd $(BUILD) && ctest -L unit -j $(JOBS) --output-on-failure --timeout 600

asan-tests: asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -L unit -j $(JOBS) --output-on-failure --timeout 900

test: format-check unit-tests asan-tests

format:
	@find $(FORMAT_DIRS) \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) 2>/dev/null | xargs -r clang-format -i

format-check: deps
	@find $(FORMAT_DIRS) \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) 2>/dev/null | \
	  xargs -r clang-format --dry-run --Werror

install: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) $(CONFIGURE_FLAGS) -DZV_PDFIUM_DIR=$(PREFIX)/lib/zorvia >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@if [ -x bench/run.sh ]; then bash bench/run.sh $(BUILD); else echo "no benchmarks yet"; fi

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD)
