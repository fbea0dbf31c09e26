# The door for people: every target first installs what is missing.
.PHONY: all deps build run test clean

JOBS ?= $(shell nproc)

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

# The simulator in this terminal and the trainer beside it; closing the
# trainer's window stops both.
run: build
	scripts/run-demo

test: build
	ctest --preset linux -j $(JOBS)
	cmake --preset linux-asan
	cmake --build --preset linux-asan -j $(JOBS)
	ctest --preset linux-asan -j $(JOBS)

clean:
	rm -rf build
