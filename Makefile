# Orvanta: `make run` starts the app against devbox; `make test` runs every suite.
# Every target is idempotent and installs what it needs first.

SHELL := /bin/bash
ROOT := $(abspath .)
HOST_TEST_BUILD := $(ROOT)/host/build-test
HOST_RUN_BUILD := $(ROOT)/host/build-release
HOST_DEMO_BUILD := $(ROOT)/host/build-demo
RESULTS := $(ROOT)/test-results
JOBS ?= $(shell nproc)

# Build settings of the interface (see ui/vite.config.ts); the defaults talk to devbox.
export ORVANTA_AUTH_SERVER_URL ?= http://127.0.0.1:3002
export ORVANTA_BOX_NETWORK_NAME ?= localhost:3001
export ORVANTA_LEGAL_URL ?= http://127.0.0.1:3002/legal

.PHONY: all setup ui host host-demo host-test run test test-host test-ui test-devbox test-e2e test-e2e-browser test-e2e-desktop test-fuzz lint format bench bench-stream fuzz package test-package clean

all: host

setup:
	@bash scripts/setup

ui: setup
	@node scripts/build-ui.mjs

$(HOST_RUN_BUILD)/build.ninja:
	cmake -S host -B $(HOST_RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_TESTS=OFF -DORVANTA_DEVELOPMENT=OFF

host: ui $(HOST_RUN_BUILD)/build.ninja
	ninja -C $(HOST_RUN_BUILD) orvanta

# The release build ignores the development switches and variables (the simulated Bluetooth
# adapter, the benchmark's first-render report). The demo and the start-up benchmark need them:
# the same optimised build with the switches honoured.
$(HOST_DEMO_BUILD)/build.ninja:
	cmake -S host -B $(HOST_DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_TESTS=OFF -DORVANTA_DEVELOPMENT=ON

host-demo: ui $(HOST_DEMO_BUILD)/build.ninja
	ninja -C $(HOST_DEMO_BUILD) orvanta

$(HOST_TEST_BUILD)/build.ninja:
	cmake -S host -B $(HOST_TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=ON -DORVANTA_WERROR=ON -DORVANTA_DEVELOPMENT=ON

host-test: ui $(HOST_TEST_BUILD)/build.ninja
	ninja -C $(HOST_TEST_BUILD) -j $(JOBS)

run: host-demo
	@bash scripts/run

# Each suite writes JUnit XML into test-results/; the summary adds them up. When the host's test
# build fails, its suites are reported as failed instead of running binaries of an earlier build.
test:
	@rm -rf $(RESULTS); mkdir -p $(RESULTS)
	@status=0; host_built=1; \
	$(MAKE) --no-print-directory host-test || { status=1; host_built=0; }; \
	if [ $$host_built = 1 ]; then $(MAKE) --no-print-directory test-host || status=1; \
	else node scripts/failed-report.mjs $(RESULTS)/host.xml host "the host's test build failed"; fi; \
	$(MAKE) --no-print-directory test-ui || status=1; \
	$(MAKE) --no-print-directory test-devbox || status=1; \
	$(MAKE) --no-print-directory test-fuzz || status=1; \
	$(MAKE) --no-print-directory test-e2e-browser || status=1; \
	if [ $$host_built = 1 ]; then $(MAKE) --no-print-directory test-e2e-desktop || status=1; \
	else node scripts/failed-report.mjs $(RESULTS)/e2e-desktop.xml e2e-desktop "the host's test build failed"; fi; \
	$(MAKE) --no-print-directory test-package || status=1; \
	$(MAKE) --no-print-directory lint LINT_REPORT=$(RESULTS)/lint.xml || status=1; \
	node scripts/test-summary.mjs $(RESULTS) || status=1; \
	exit $$status

test-host:
	@[ -x $(HOST_TEST_BUILD)/orvanta ] || { echo "test-host: build the host first (make host-test)"; exit 1; }
	cd $(HOST_TEST_BUILD) && ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x1600x24" \
	  ctest --output-on-failure --output-junit $(RESULTS)/host.xml -j $(JOBS)

test-ui: setup
	npx vitest run --root ui --reporter=default --reporter=junit --outputFile.junit=$(RESULTS)/ui.xml

test-devbox: setup
	npx vitest run --root devbox --reporter=default --reporter=junit --outputFile.junit=$(RESULTS)/devbox.xml

# Every fuzz target built again with clang and run for FUZZ_SECONDS (10) each: a build break or a
# finding fails the suite. `make fuzz` runs them longer.
FUZZ_SECONDS ?= 10
test-fuzz: setup
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JUNIT=$(RESULTS)/fuzz.xml bash host/fuzz/run.sh

# Browser end to end: Chromium against the built interface and devbox, every server on a free port.
test-e2e-browser: setup
	npx vitest run --root e2e browser --reporter=default --reporter=junit --outputFile.junit=$(RESULTS)/e2e.xml

# Desktop end to end: the real host under Xvfb. It runs in a private network namespace where one
# exists (root, as in CI), so the account server address built into the interface is always free.
test-e2e-desktop: setup
	ORVANTA_HOST=$(HOST_TEST_BUILD)/orvanta ASAN_OPTIONS=detect_leaks=0 bash scripts/private-network \
	  xvfb-run -a -s "-screen 0 1280x1600x24" \
	  npx vitest run --root e2e desktop --reporter=default --reporter=junit --outputFile.junit=$(RESULTS)/e2e-desktop.xml

# The packages: `make package`, then lintian, desktop-file-validate and appstreamcli; as root (CI)
# the Debian package is installed with dpkg, started from its desktop entry against devbox,
# signed in through its orvanta:// handler and removed again.
test-package: setup
	@if $(MAKE) --no-print-directory package; then \
	  bash scripts/private-network xvfb-run -a -s "-screen 0 1280x1600x24" \
	    npx vitest run --root e2e package --reporter=default --reporter=junit --outputFile.junit=$(RESULTS)/package.xml; \
	else node scripts/failed-report.mjs $(RESULTS)/package.xml package "make package failed"; exit 1; fi

test-e2e:
	@status=0; \
	$(MAKE) --no-print-directory test-e2e-browser || status=1; \
	$(MAKE) --no-print-directory test-e2e-desktop || status=1; \
	exit $$status

# Type checks, ESLint, Prettier, clang-format and clang-tidy; LINT_REPORT=file also writes JUnit.
LINT_REPORT ?=
lint: setup
	@node scripts/lint.mjs $(if $(LINT_REPORT),--junit $(LINT_REPORT))

format: setup
	npx prettier --write --log-level warn .
	git ls-files 'host/*.cpp' 'host/*.hpp' | xargs clang-format -i

bench: host host-demo
	@bash scripts/bench

# The chat stream reader alone (also part of `make bench`).
bench-stream: setup
	@npm run --silent bench:stream --workspace ui

fuzz:
	@bash scripts/fuzz

# The Debian package and the portable archive, signed, in dist/ (settings in scripts/package).
package: ui
	@bash scripts/package

clean:
	rm -rf $(HOST_TEST_BUILD) $(HOST_RUN_BUILD) $(HOST_DEMO_BUILD) $(ROOT)/host/build-package $(ROOT)/dist ui/dist $(RESULTS)
