# The two commands of the README: `make run` and `make test`; `make bench`
# times the benchmark programs on a release build (not part of the tests);
# `make install` installs a release build; `make web` builds the page of
# web/ into web/dist and `make serve` serves it.
BUILD ?= build
ASAN_BUILD ?= build-asan
RELEASE_BUILD ?= build-release
TSAN_BUILD ?= build-tsan
CLANG_BUILD ?= build-clang-asan
INSTALL_BUILD ?= build-install
WEB_BUILD ?= build-web
PORT ?= 8000
PREFIX ?= /usr/local
DESTDIR ?=
BENCH_ARGS ?=
GENERATOR ?= Ninja
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WERROR ?= OFF

.PHONY: all build run test test-plain test-asan test-tsan test-clang bench install format clean fuzz fuzz-build \
        fuzz-corpus web serve test-web test-web-if-present

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOPS5_WERROR=$(WERROR)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DOPS5_SANITIZE=ON -DOPS5_WERROR=$(WERROR)

$(RELEASE_BUILD)/build.ninja:
	cmake -S . -B $(RELEASE_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DOPS5_WERROR=$(WERROR)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The program alone: the tests are not built for it.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target ops5
	cd examples && $(abspath $(BUILD))/ops5 monkey.ops

test-plain: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure

test: test-plain test-asan test-web-if-present

# Interpreters on several threads under ThreadSanitizer (not part of test).
$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOPS5_TSAN=ON -DOPS5_WERROR=$(WERROR)

test-tsan: $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target unit_tests
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/unit_tests --gtest_filter='CApi*'

# The sanitized build made by clang instead of GCC, whose runtimes link
# otherwise (not part of test; needs clang).
CLANG_CXX ?= $(shell command -v clang++ || command -v clang++-14)
CLANG_CC ?= $(shell command -v clang || command -v clang-14)
$(CLANG_BUILD)/build.ninja:
	@test -n "$(CLANG_CXX)" || { echo "make test-clang needs clang (apt-get install clang)"; exit 1; }
	cmake -S . -B $(CLANG_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DOPS5_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=$(CLANG_CXX) -DCMAKE_C_COMPILER=$(CLANG_CC) -DOPS5_WERROR=$(WERROR)

test-clang: $(CLANG_BUILD)/build.ninja
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(CLANG_BUILD) -j $(JOBS) --output-on-failure

# BENCH_ARGS passes options to bench/run.py, e.g. BENCH_ARGS='--repeats 5
# --only seating' or --clips none.
bench: $(RELEASE_BUILD)/build.ninja
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target ops5
	python3 bench/run.py --ops5 $(RELEASE_BUILD)/ops5 $(BENCH_ARGS)

# make install [PREFIX=/usr/local] [DESTDIR=staging]: the program, its
# manual page, the guide and the examples under PREFIX (bin, share/man/man1,
# share/doc/ops5), from a release build without the tests.  The build is
# configured for PREFIX, which --help names as the guide's place.
install:
	cmake -S . -B $(INSTALL_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DOPS5_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DOPS5_WERROR=$(WERROR)
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(INSTALL_BUILD)

format:
	clang-format -i $$(find src tests include examples web/bridge.c python/ext -name '*.cpp' -o -name '*.h' -o -name '*.c')

# Fuzzing (needs clang with libFuzzer: apt-get install clang): the targets
# for FUZZ_TIME seconds each on FUZZ_JOBS processes, corpora kept in
# $(FUZZ_BUILD)/corpus, findings in $(FUZZ_BUILD)/artifacts.
FUZZ_BUILD ?= build-fuzz
FUZZ_CXX ?= $(shell command -v clang++ || command -v clang++-14)
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 1
FUZZ_DIR = $(CURDIR)/$(FUZZ_BUILD)

$(FUZZ_BUILD)/build.ninja:
	@test -n "$(FUZZ_CXX)" || { echo "make fuzz needs clang++ (apt-get install clang)"; exit 1; }
	cmake -S . -B $(FUZZ_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DOPS5_FUZZ=ON -DOPS5_WERROR=$(WERROR)

fuzz-build: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-corpus: build
	bash tests/fuzz/seed.sh $(BUILD)/ops5 $(FUZZ_BUILD)/corpus

fuzz: fuzz-build fuzz-corpus
	mkdir -p $(FUZZ_DIR)/artifacts
	for t in console image api; do \
	  $(FUZZ_DIR)/fuzz_$$t -max_total_time=$(FUZZ_TIME) -timeout=20 \
	    $$( [ $(FUZZ_JOBS) -gt 1 ] && echo -fork=$(FUZZ_JOBS) ) \
	    -dict=$(CURDIR)/tests/fuzz/ops5.dict \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
	    $(FUZZ_DIR)/corpus/$$t $(CURDIR)/tests/fuzz-regressions/$$t || exit 1; \
	done

# The playground: the interpreter in WebAssembly (Emscripten: Debian
# emscripten) and the page around it, a static site in web/dist; its npm
# packages come from web/package-lock.json.  Emscripten's optimizer needs
# the acorn parser of Debian's node-acorn, which a Node.js not from Debian
# does not look for.
WEB_ENV = NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}

$(WEB_BUILD)/build.ninja:
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DOPS5_TESTS=OFF -DOPS5_LTO=OFF -DOPS5_STATIC_RUNTIME=OFF -DOPS5_LINE_EDITING=OFF \
	  -DOPS5_WERROR=$(WERROR)

web: $(WEB_BUILD)/build.ninja
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

# make serve [PORT=8000]: the site on http://127.0.0.1:PORT/ only.
serve: web
	node web/serve.mjs web/dist $(PORT)

# The page in headless Chromium (Debian chromium) against the native
# program's output; its screenshots are left in $(WEB_BUILD)/test-web.
test-web: web build
	OPS5_NATIVE=$(abspath $(BUILD))/ops5 OPS5_SITE=$(CURDIR)/web/dist \
	  OPS5_ARTIFACTS=$(abspath $(WEB_BUILD))/test-web node --test web/test/page.test.mjs

test-web-if-present:
	@if command -v emcmake >/dev/null && command -v chromium >/dev/null && \
	    command -v npm >/dev/null; then \
	  $(MAKE) --no-print-directory test-web; \
	else \
	  echo "test-web skipped: it needs emscripten, chromium and npm (Debian packages)"; \
	fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(TSAN_BUILD) $(CLANG_BUILD) $(INSTALL_BUILD) \
	  $(FUZZ_BUILD) $(WEB_BUILD) web/dist
