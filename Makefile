# Two commands do everything on a fresh machine: `make run` and `make test`.
.PHONY: run test build-release build-dev setup bench clean

STAMP := build/.setup-done

$(STAMP): scripts/setup-debian
	scripts/setup-debian
	@mkdir -p build && touch $(STAMP)

setup: $(STAMP)

# The program and the child it decodes documents in; the benchmarks wait for `make bench`.
build-release: $(STAMP)
	cmake --preset release
	cmake --build --preset release --target veldmark

build-dev: $(STAMP)
	cmake --preset dev
	cmake --build --preset dev

run: build-release
	./build/release/src/veldmark

test: build-dev
	ctest --preset dev

bench: $(STAMP)
	cmake --preset release
	cmake --build --preset release
	@echo "Benchmarks are in build/release/bench; see bench/README.md"

clean:
	rm -rf build
