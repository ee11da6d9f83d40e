# The two commands of the README: `make run` and `make test`.
.PHONY: deps configure build run test bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default

test: build
	@scripts/run-tests

run: build
	@scripts/run-dev

bench: build
	@scripts/run-bench

clean:
	rm -rf build
