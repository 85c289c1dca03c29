# The two commands: `make run` and `make test`. Each installs what it needs first.
JOBS ?= $(shell nproc)
export CCACHE_DIR ?= $(HOME)/.cache/lumo-ccache
# Hit the cache from any clone folder.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

.PHONY: run test test-table test-release deps check build-release build-test build-tsan test-tsan fuzz bench clean

deps:
	@bash scripts/install-deps.sh

# Every include against the layer table (cmake/layers.md), before anything is built.
check: deps
	@python3 scripts/layers.py check

# Cold (fresh clone, empty compiler cache): 10 min 26 s on 2 cores, 1 min 49 s on 8 (README).
# The release preset treats warnings as errors; here they stay warnings, so that a newer
# compiler's new warning on a user's machine does not stop `make run` (CI compiles every file with
# the release compiler and its optimiser, warnings as errors: scripts/gcc_warnings.py).
build-release: deps
	@bash scripts/configure.sh release --compile-no-warning-as-error >/dev/null
	@echo "build: lumo and lumo-sandbox, release preset, $(JOBS) jobs (cold: about 10 min on 2 cores, 2 min on 8)"
	@cmake --build --preset release -j $(JOBS) --target lumo lumo-sandbox

build-test: check
	@bash scripts/configure.sh test >/dev/null
	@cmake --build --preset test -j $(JOBS)

# The thread-sanitizer build holds only the threading tests (LUMO_TEST_FOLDERS of the preset)
# and the libraries they link.
build-tsan: check
	@bash scripts/configure.sh tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target lumo_tests

run: build-release
	@bash scripts/run.sh

# Builds both and runs everything (scripts/test.sh): a line per stage on the terminal, the full
# logs in build/logs.
test: check
	@JOBS=$(JOBS) bash scripts/test.sh

# The whole generated tables on the virtual clock: the Bluetooth connect table, the jack road
# table and the reader road table (`make test` plays a covering part of each, turned by a seed
# that changes from run to run), after the test build.
test-table: build-test
	@LUMO_TABLE=all ctest --test-dir build/test -j $(JOBS) --timeout 3600 --output-on-failure -R 'BluetoothConnectTable|JackRoadTable|ReaderRoadTable'

# The whole suite once more in the optimised build, where the allocator and timings differ from
# the sanitizer builds.
test-release: check
	@bash scripts/configure.sh release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@ctest --test-dir build/release -j $(JOBS) --output-on-failure --timeout 300

fuzz: deps
	@bash scripts/fuzz.sh

# The benchmarks (bench preset, not part of `make test`): bench_speed prints the speed table,
# bench_latency the round trips whole roads cost behind a delay proxy.
bench: deps
	@bash scripts/configure.sh bench >/dev/null
	@cmake --build --preset bench -j $(JOBS) --target lumo lumo-sandbox lumo-modem bench_speed bench_latency bench_modem bench_ovrin_modem bench_modem_robustness
	@build/bench/bench/bench_speed
	@build/bench/bench/bench_latency

clean:
	rm -rf build
