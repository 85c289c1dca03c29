# The two commands: `make run` and `make test`. Each installs what it needs first.
JOBS ?= $(shell nproc)
export CCACHE_DIR ?= $(HOME)/.cache/lumo-ccache
# Hit the cache from any clone folder.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

.PHONY: run test deps build-release build-test build-tsan test-tsan fuzz clean

deps:
	@bash scripts/install-deps.sh

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target lumo lumo-sandbox

build-test: deps
	@cmake --preset test >/dev/null
	@cmake --build --preset test -j $(JOBS)

build-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target test_platform_core test_platform_net

run: build-release
	@bash scripts/run.sh

test: build-test build-tsan
	@bash scripts/test.sh

fuzz: deps
	@bash scripts/fuzz.sh

clean:
	rm -rf build
