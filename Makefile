# The project's two commands: `make run` and `make test` (both install what is missing first).
SHELL := /bin/bash
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
# The ThreadSanitizer run builds only these targets and runs only their tests named *Stress*.
TSAN_TARGETS ?= backends_test commands_test plan_test
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps build build-asan build-fuzz build-tsan test-native test-asan test-fuzz test-tsan test-web test-e2e test-layering web bench format clean page-fixtures

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps web $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

test-native: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The page: packages from the committed lock (npm ci again whenever the lock changes), then the
# three assets in web/dist, rebuilt only when a source changed.
WEB_SOURCES := $(shell find web/src -type f 2>/dev/null) web/index.html web/vite.config.ts web/tsconfig.json web/package.json

web/node_modules/.ci-stamp: web/package-lock.json
	@node -e 'const [a,b]=process.versions.node.split(".").map(Number); if (a<20||(a===20&&b<19)) { console.error("the page needs Node 20.19 or newer, found " + process.version); process.exit(1) }'
	cd web && npm ci --no-audit --no-fund
	@touch $@

web/dist/app.js: web/node_modules/.ci-stamp $(WEB_SOURCES)
	cd web && npm run --silent build

web: web/dist/app.js

test-web: web/node_modules/.ci-stamp
	@mkdir -p $(BUILD)
	cd web && npx vitest run --reporter=default --reporter=json --outputFile.json=../$(BUILD)/vitest-report.json; \
	  status=$$?; node scripts/test-summary.mjs ../$(BUILD)/vitest-report.json || status=1; exit $$status

build-asan: deps web
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENDRY_SANITIZE=ON -DQUENDRY_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

build-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRY_TSAN=ON -DQUENDRY_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -R Stress -j $(JOBS) --timeout 600

# End-to-end tests: packages from the committed lock (no install scripts run), then the real
# program under Xvfb through WebKitWebDriver.
e2e/node_modules/.ci-stamp: e2e/package-lock.json
	cd e2e && npm ci --no-audit --no-fund --ignore-scripts
	@touch $@

test-e2e: build e2e/node_modules/.ci-stamp
	@bash scripts/e2e.sh $(BUILD)

build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRY_FUZZ=ON -DQUENDRY_BENCH=OFF -DQUENDRY_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-fuzz: build-fuzz
	@bash scripts/fuzz-smoke.sh $(FUZZ_BUILD)

# Every quoted include against the module edges (also a ctest test, so both builds run it).
# The page's fixtures, recorded again from the command layer (after a reply's shape changed).
page-fixtures: build
	python3 tools/page_fixtures/record_page_fixtures.py $(BUILD)/bin/quendry-dev web/src/testing/fixtures

test-layering:
	python3 scripts/check-layering.py

# Every test: the layering check, fuzz smoke runs, the sanitizer builds, the page's unit tests,
# the end-to-end tests, then the plain build. Every stage runs even after one failed; the run
# closes with one line a stage (its count and time) and the totals as "N passed, N failed", and
# fails when any stage failed.
TEST_STAGES := layering:test-layering fuzz:test-fuzz ASan:test-asan TSan:test-tsan page:test-web \
  end-to-end:test-e2e native:test-native
test: deps
	@mkdir -p $(BUILD) && : >$(BUILD)/test-stages.tsv
	@status=0; \
	for stage in $(TEST_STAGES); do \
	  bash scripts/test-stage.sh $(BUILD)/test-stages.tsv "$${stage%%:*}" $(MAKE) --no-print-directory "$${stage#*:}" || status=1; \
	done; \
	bash scripts/test-summary.sh $(BUILD)/test-stages.tsv; \
	exit $$status

bench: deps web e2e/node_modules/.ci-stamp
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRY_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@bash scripts/bench.sh $(BUILD)
	$(MAKE) web
	@echo "== page assets" && node web/scripts/asset-sizes.mjs web/dist

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) web/dist
