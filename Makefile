# Zorvia — top-level entry points. Every target sets up what it needs first.
SHELL := /bin/bash
BUILD      ?= build
ASAN_BUILD ?= build-asan
INSTALL_BUILD ?= build-install
INSTALL_CHECK_BUILD ?= build-install-check
PACKAGE_BUILD ?= build-package
FUZZ_BUILD ?= build-fuzz
# make fuzz: seconds per target, and how many targets run at once.
FUZZ_SECONDS ?= 600
FUZZ_PARALLEL ?= 6
# The smoke pass of make test: a few seconds per target.
FUZZ_SMOKE_SECONDS ?= 4
JOBS       ?= $(shell nproc)
# The interface language of make screenshots (not LANGUAGE: gettext's
# variable of that name would come in from the environment).
SCREENSHOTS_LANGUAGE ?= en
PREFIX     ?= /usr
GENERATOR  := -G Ninja

# The development and sanitizer builds find the renderer stand-in each
# built; an install points the program at the installed one.
CONFIGURE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=ON \
                   -DZV_PDFIUM_DIR=$(abspath $(BUILD))/zv-pdfium
ASAN_FLAGS      := -DCMAKE_BUILD_TYPE=Debug -DZV_WERROR=ON -DZV_SANITIZE=ON \
                   -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
                   -DZV_PDFIUM_DIR=$(abspath $(ASAN_BUILD))/zv-pdfium

FORMAT_DIRS := core zv-pdfium zv-logic zv-app bench fuzz

.PHONY: all deps configure build asan run demo screenshots test unit-tests gui-tests asan-tests format format-check install bench clean \
        package-build deb deb-check rpm fuzz-build fuzz fuzz-smoke install-check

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
	@bash scripts/run-desktop.sh $(BUILD)

# The command line's main job on generated sample documents.
demo: build
	@bash scripts/run-demo.sh $(BUILD)

# Pictures of the real windows under Xvfb: build/screenshots/*.png, or in
# another interface language with SCREENSHOTS_LANGUAGE=ar
# (build/screenshots/ar/*.png).
screenshots: build
	@bash scripts/screenshots.sh $(BUILD) $(SCREENSHOTS_LANGUAGE)

unit-tests: build
	@cd $(BUILD) && ctest -L unit -j $(JOBS) --output-on-failure --timeout 600

# intercept_tls_get_addr=0: GCC 12's sanitizer runtime guesses the bounds of a
# dynamically loaded library's thread-local block from a header glibc no
# longer writes whenever the block starts 16 bytes into a page; the leak check
# then reads garbage bounds and crashes. The libraries loaded at run time (the
# renderer, the crypto providers) hold no pointers to our memory there.
asan-tests: asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -L unit -j $(JOBS) --output-on-failure --timeout 900

# Window tests (label gui): each test process runs under its own X server and
# session bus, started by the test's own wrapper, with no network.
gui-tests: build
	@cd $(BUILD) && ctest -L gui -j $(JOBS) --output-on-failure --timeout 600 --no-tests=ignore

# The fuzz build: clang 16 with libFuzzer, ASan and UBSan (see fuzz/README.md).
# The fonts already fetched by the normal build are reused.
fuzz-build: deps
	@mkdir -p $(FUZZ_BUILD)
	@if [ -d $(BUILD)/fonts ] && [ ! -d $(FUZZ_BUILD)/fonts ]; then cp -r $(BUILD)/fonts $(FUZZ_BUILD)/; fi
	@cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/fuzz/clang-fuzz.cmake >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target zv_fuzz_all

fuzz: fuzz-build
	@bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

fuzz-smoke: fuzz-build
	@rm -rf $(FUZZ_BUILD)/smoke
	@FUZZ_OUT=$(CURDIR)/$(FUZZ_BUILD)/smoke bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(FUZZ_PARALLEL)

test: format-check unit-tests install-check gui-tests fuzz-smoke asan-tests

format:
	@find $(FORMAT_DIRS) \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) 2>/dev/null | xargs -r clang-format -i

# The format check also holds the desktop's folders to their order (README,
# under the layout table).
format-check: deps
	@find $(FORMAT_DIRS) \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) 2>/dev/null | \
	  xargs -r clang-format --dry-run --Werror
	@python3 scripts/include-ties.py --check

# An installed program looks for the renderer at its packaged place, so it is
# built apart from the development build (which points at the build tree).
install: deps
	@mkdir -p $(INSTALL_BUILD)
	@if [ -d $(BUILD)/fonts ] && [ ! -d $(INSTALL_BUILD)/fonts ]; then cp -r $(BUILD)/fonts $(INSTALL_BUILD)/; fi
	@cmake -S . -B $(INSTALL_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF \
	  -DZV_PDFIUM_DIR=$(PREFIX)/lib/zorvia >/dev/null
	@cmake --build $(INSTALL_BUILD) -j $(JOBS)
	@cmake --install $(INSTALL_BUILD) --prefix $(PREFIX)

# The install build as make install and the packages make it (tests off,
# the renderer at its packaged place), installed into a temporary DESTDIR and
# looked at: the files, the desktop entry, metainfo and icons, and the
# installed zorvia --version. make test runs it, so a build without tests
# cannot break unseen. It takes the development build's warning flags, which
# lets it share that build's compiler cache.
install-check: deps
	@mkdir -p $(INSTALL_CHECK_BUILD)
	@if [ -d $(BUILD)/fonts ] && [ ! -d $(INSTALL_CHECK_BUILD)/fonts ]; then cp -r $(BUILD)/fonts $(INSTALL_CHECK_BUILD)/; fi
	@cmake -S . -B $(INSTALL_CHECK_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=ON \
	  -DZV_BUILD_TESTS=OFF -DZV_PDFIUM_DIR=/usr/lib/zorvia >/dev/null
	@cmake --build $(INSTALL_CHECK_BUILD) -j $(JOBS)
	@bash zv-app/tests/install/install_test.sh $(INSTALL_CHECK_BUILD) /usr /usr/lib/zorvia \
	  "$$(sed -n 's/^project(zorvia VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

# Packages of what make install installs, built for /usr with Debian's
# hardening flags: $(PACKAGE_BUILD)/zorvia_<version>_<arch>.deb (make deb) and
# zorvia-<version>-1.<arch>.rpm (make rpm). Both come from one build; the
# package kind only decides the install-kind file that packaging adds.
BUILDFLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package-build: deps
	@mkdir -p $(PACKAGE_BUILD)
	@if [ -d $(BUILD)/fonts ] && [ ! -d $(PACKAGE_BUILD)/fonts ]; then cp -r $(BUILD)/fonts $(PACKAGE_BUILD)/; fi
	@cmake -S . -B $(PACKAGE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DZV_PDFIUM_DIR=/usr/lib/zorvia \
	  -DCMAKE_C_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)" >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)

deb: package-build
	@cd $(PACKAGE_BUILD) && cpack -G DEB

# The package met as a user's machine meets it, in a throw-away root (root only).
deb-check: deb
	@bash scripts/check-deb.sh $(PACKAGE_BUILD)

rpm: package-build
	@cd $(PACKAGE_BUILD) && cpack -G RPM

bench: build
	@if [ -x bench/run.sh ]; then bash bench/run.sh $(BUILD); else echo "no benchmarks yet"; fi

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(INSTALL_BUILD) $(INSTALL_CHECK_BUILD) $(PACKAGE_BUILD)
