# Orvanta: `make run` starts the app against devbox; `make test` runs every suite.
# Every target is idempotent and installs what it needs first.

SHELL := /bin/bash
ROOT := $(abspath .)
HOST_TEST_BUILD := $(ROOT)/host/build-test
HOST_RUN_BUILD := $(ROOT)/host/build-release
RESULTS := $(ROOT)/test-results
JOBS ?= $(shell nproc)

# Build settings of the interface (see ui/vite.config.ts); the defaults talk to devbox.
export ORVANTA_AUTH_SERVER_URL ?= http://127.0.0.1:3002
export ORVANTA_BOX_NETWORK_NAME ?= localhost:3001

.PHONY: all setup ui host host-test run test test-host test-ui test-devbox test-e2e bench bench-stream fuzz clean

all: host

setup:
	@bash scripts/setup

ui: setup
	npm run build --workspace ui

$(HOST_RUN_BUILD)/build.ninja:
	cmake -S host -B $(HOST_RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_TESTS=OFF

host: ui $(HOST_RUN_BUILD)/build.ninja
	ninja -C $(HOST_RUN_BUILD) orvanta

$(HOST_TEST_BUILD)/build.ninja:
	cmake -S host -B $(HOST_TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=ON -DORVANTA_WERROR=ON

host-test: ui $(HOST_TEST_BUILD)/build.ninja
	ninja -C $(HOST_TEST_BUILD) -j $(JOBS)

run: host
	@bash scripts/run

# Each suite writes JUnit XML into test-results/; the summary adds them up.
test:
	@rm -rf $(RESULTS); mkdir -p $(RESULTS)
	@status=0; \
	$(MAKE) --no-print-directory host-test || status=1; \
	$(MAKE) --no-print-directory test-host || status=1; \
	$(MAKE) --no-print-directory test-ui || status=1; \
	$(MAKE) --no-print-directory test-devbox || status=1; \
	$(MAKE) --no-print-directory test-e2e || status=1; \
	node scripts/test-summary.mjs $(RESULTS) || status=1; \
	exit $$status

test-host:
	cd $(HOST_TEST_BUILD) && ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x1600x24" \
	  ctest --output-on-failure --output-junit $(RESULTS)/host.xml -j $(JOBS)

test-ui: setup
	npx vitest run --root ui --reporter=default --reporter=junit --outputFile.junit=$(RESULTS)/ui.xml

test-devbox: setup
	@if [ -f devbox/vitest.config.ts ]; then \
	  npx vitest run --root devbox --reporter=default --reporter=junit --outputFile.junit=$(RESULTS)/devbox.xml; \
	fi

test-e2e: setup
	ORVANTA_HOST=$(HOST_TEST_BUILD)/orvanta ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x1600x24" \
	  npx vitest run --root e2e --reporter=default --reporter=junit --outputFile.junit=$(RESULTS)/e2e.xml

bench: host
	@bash scripts/bench

# The chat stream reader alone (also part of `make bench`).
bench-stream: setup
	@npm run --silent bench:stream --workspace ui

fuzz:
	@bash scripts/fuzz

clean:
	rm -rf $(HOST_TEST_BUILD) $(HOST_RUN_BUILD) ui/dist $(RESULTS)
