# The project's two commands: `make run` and `make test` (both install what is missing first).
SHELL := /bin/bash
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps build build-asan build-fuzz build-tsan test-native test-asan test-fuzz test-tsan test-web test-e2e test-layering web bench format clean page-fixtures

deps:
	@bash scripts/install-deps.sh

# Configured once without the benchmarks, which `make run` and `make test` do not use;
# `make bench` turns them on in the same folder.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRY_BENCH=OFF $(CMAKE_FLAGS)

build: deps web $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

# Each ctest run leaves its JUnit result in its build folder: the test summary counts from it.
test-native: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 --output-junit $(CURDIR)/$(BUILD)/ctest-junit.xml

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
	  ctest --output-on-failure -j $(JOBS) --timeout 900 --output-junit $(CURDIR)/$(ASAN_BUILD)/ctest-junit.xml

# The ThreadSanitizer run: every test labelled "race" (the tests that start threads; see
# quendry_test in cmake/Quendry.cmake), built through the target race_tests. The labelled tests
# must be exactly those in scripts/race-tests.txt, so that none drops out unnoticed.
build-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRY_TSAN=ON -DQUENDRY_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target race_tests

test-tsan: build-tsan
	@status=0; \
	(cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -L race -j $(JOBS) --timeout 600 --output-junit $(CURDIR)/$(TSAN_BUILD)/ctest-junit.xml) || status=1; \
	bash scripts/check-race-tests.sh $(TSAN_BUILD) || status=1; \
	exit $$status

# End-to-end tests: packages from the committed lock (no install scripts run), then the real
# program under Xvfb through WebKitWebDriver.
e2e/node_modules/.ci-stamp: e2e/package-lock.json
	cd e2e && npm ci --no-audit --no-fund --ignore-scripts
	@touch $@

test-e2e: build e2e/node_modules/.ci-stamp
	@E2E_JUNIT=$(CURDIR)/$(BUILD)/e2e-junit.xml bash scripts/e2e.sh $(BUILD)

build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRY_FUZZ=ON -DQUENDRY_BENCH=OFF -DQUENDRY_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

test-fuzz: build-fuzz
	@bash scripts/fuzz-smoke.sh $(FUZZ_BUILD) $(CURDIR)/$(FUZZ_BUILD)/fuzz-junit.xml

# The page's fixtures, recorded again from the command layer (after a reply's shape changed).
page-fixtures: build
	python3 tools/page_fixtures/record_page_fixtures.py $(BUILD)/bin/quendry-dev web/src/testing/fixtures

# Every quoted include against the module edges, every import of the page against its folder
# edges, and the page check's own test (also ctest tests, so both builds run them).
test-layering:
	@status=0; \
	python3 scripts/check-layering.py || status=1; \
	python3 scripts/check-page-layering.py || status=1; \
	python3 scripts/check-page-layering-test.py || status=1; \
	exit $$status

# Every test: the layering check, fuzz smoke runs, the sanitizer builds, the page's unit tests,
# the end-to-end tests, then the plain build. Every stage runs even after one failed; the run
# closes with one line a stage (its count, from the runner's own result file, and its time) and
# the totals as "N passed, N failed", and fails when any stage failed.
# A stage is NAME:TARGET:RESULT ("-": a single check, counted by its exit status).
TEST_STAGES := layering:test-layering:- \
  fuzz:test-fuzz:$(FUZZ_BUILD)/fuzz-junit.xml \
  ASan:test-asan:$(ASAN_BUILD)/ctest-junit.xml \
  TSan:test-tsan:$(TSAN_BUILD)/ctest-junit.xml \
  page:test-web:$(BUILD)/vitest-report.json \
  end-to-end:test-e2e:$(BUILD)/e2e-junit.xml \
  native:test-native:$(BUILD)/ctest-junit.xml
test: deps
	@mkdir -p $(BUILD) && : >$(BUILD)/test-stages.tsv && : >$(BUILD)/test-stages.tsv.failed
	@status=0; \
	for stage in $(TEST_STAGES); do \
	  IFS=: read -r name target result <<<"$$stage"; \
	  bash scripts/test-stage.sh $(BUILD)/test-stages.tsv "$$name" "$$result" \
	    $(MAKE) --no-print-directory "$$target" || status=1; \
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
