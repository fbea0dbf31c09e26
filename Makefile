# SPDX-License-Identifier: GPL-3.0-or-later
# The door for people: every target first installs what is missing. Each
# target's line ends in "## what it does": `make help` lists those lines.
.PHONY: all help deps build build-linux run run-windows test fuzz soak bench bench-windows
.PHONY: install uninstall dist release check-release clean

JOBS ?= $(shell nproc)

all: build ## the same as make build

help: ## this list
	@echo "make TARGET [PREFIX=...], where TARGET is one of:"
	@sed -n 's/^\([a-z-]*\):[^#]*## \(.*\)$$/\1\t\2/p' $(firstword $(MAKEFILE_LIST)) | \
	  awk -F '\t' '{ printf "  %-14s %s\n", $$1, $$2 }'

deps: ## the Debian packages all targets need, only the missing ones
	@scripts/install-deps

# The prefix build-linux configures build/linux for and install and uninstall
# use. run, test, bench and soak keep the one build/linux was configured
# with, unless PREFIX is given to them too.
PREFIX_GIVEN := $(filter command line environment,$(origin PREFIX))
PREFIX ?= /usr/local
override PREFIX := $(patsubst ~%,$(HOME)%,$(PREFIX))
configure-linux = cmake --preset linux $(if $(PREFIX_GIVEN),-DCMAKE_INSTALL_PREFIX="$(PREFIX)")

# What the install needs and no more: no test, no benchmark, no simulator.
build-linux: ## what make install takes, built for PREFIX (/usr/local)
	@scripts/install-deps linux
	cmake --preset linux -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	cmake --build --preset linux -j $(JOBS) --target install-parts

build: deps ## both programs with every test and benchmark, prefix kept
	$(configure-linux)
	cmake --build --preset linux -j $(JOBS)
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

run: ## the simulator here and the Linux trainer beside it
	@scripts/install-deps linux
	$(configure-linux)
	cmake --build --preset linux -j $(JOBS) --target install-parts tarvolin-sim
	scripts/run-demo

run-windows: ## the same with tarvolin.exe and demul.exe under Wine
	@scripts/install-deps windows
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS) --target tarvolin tarvolin-sim
	scripts/run-demo-windows

test: build ## every test: Linux, sanitizers, Wine, 5 s of each fuzzer
	ctest --preset linux -j $(JOBS)
	cmake --preset linux-asan
	cmake --build --preset linux-asan -j $(JOBS)
	ctest --preset linux-asan -j $(JOBS)
	ctest --preset windows -j $(JOBS)
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=5

# What the fuzzers find stays in build/fuzz/fuzz/corpus-<name>, a crash beside it.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := skin hex name helper
fuzz-skin-options := -dict=fuzz/skin.dict
fuzz-hex-options := -max_len=32
fuzz-name-options := -max_len=64
fuzz-helper-options := -max_len=1100
define fuzz-one
	build/fuzz/fuzz/$(1)_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $(fuzz-$(1)-options) \
	  -artifact_prefix=build/fuzz/fuzz/$(1)- build/fuzz/fuzz/corpus-$(1)

endef

fuzz: deps ## every fuzzer (clang, ASan, UBSan) for FUZZ_SECONDS (60) each
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	$(foreach t,$(FUZZ_TARGETS),$(call fuzz-one,$(t)))

# Prints the trainer's memory and descriptors at the start and the end.
SOAK_SECONDS ?= 600
soak: ## the trainer beside the simulator, SOAK_SECONDS (600), locks on
	@scripts/install-deps linux
	$(configure-linux)
	cmake --build --preset linux -j $(JOBS) --target install-parts tarvolin-sim
	scripts/soak $(SOAK_SECONDS)

# The calls beside their floor, the program at rest, the peer, the helper (as
# root); the report lands in build/linux/bench/results/ and in the page's
# "Latest results"; with the windows preset built, tarvolin.exe at rest under
# Wine too. TARVOLIN_BENCH_BEFORE=<another checkout's build/linux>
# puts that build's helper figures beside ours.
bench: ## every Linux benchmark (9 min); report into docs/performance.md
	@scripts/install-deps linux
	$(configure-linux)
	cmake --build --preset linux -j $(JOBS)
	scripts/bench --page docs/performance.md

# Absolute times under Wine mean little; the ratios count.
bench-windows: build ## tarvolin.exe's calls and its cycle at rest, under Wine
	scripts/wine-run --prefix build/windows/wineprefix build/windows/bench/win32_bench.exe --repetitions=31 --min-time=0.5

# The Linux program under PREFIX, the way the rest of the system is: bin, the
# helper in libexec (given its capability when root installs it), the menu
# entry, the icons, the metainfo and the manual page. DESTDIR stages it
# elsewhere. Root builds nothing: it installs what the user built for that
# PREFIX (make build-linux PREFIX=...), or says to build first; and it installs
# nothing where someone else could change the prefix or a folder above it.
# Under umask 022, so nothing it makes is ever writable by others, not even
# for the moment before its mode is set. cmake's list of what it installed
# would be root's file in the user's build folder, in the way of the user's
# next install: root's is removed (the uninstall has its own list).
INSTALL_TOOL := build/linux/install/tarvolin-install-tool
AS_ROOT := $(filter 0,$(shell id -u))
install: $(if $(AS_ROOT),,build-linux) ## into PREFIX (/usr/local); as root, what build-linux built
	$(if $(AS_ROOT),@scripts/check-built build/linux "$(PREFIX)")
	umask 022 && DESTDIR="$(DESTDIR)" cmake --install build/linux
	$(if $(AS_ROOT),@rm -f build/linux/install_manifest.txt)

# A user's uninstall configures and builds its tool where it is missing,
# root's says to build first.
uninstall: ## what make install put into PREFIX (and DESTDIR), no more
ifeq ($(AS_ROOT),)
	@test -f build/linux/tarvolin-uninstall.cmake || cmake --preset linux -DCMAKE_INSTALL_PREFIX="$(PREFIX)" > /dev/null
	@test -x $(INSTALL_TOOL) || cmake --build build/linux --target tarvolin-install-tool > /dev/null
else
	@test -f build/linux/tarvolin-uninstall.cmake -a -x $(INSTALL_TOOL) || \
	  { echo "make uninstall: build/linux is not built; build first as yourself: make build-linux" >&2; exit 1; }
endif
	DESTDIR="$(DESTDIR)" cmake -DPREFIX="$(PREFIX)" -P build/linux/tarvolin-uninstall.cmake

# The sources of the commit checked out (what git holds, not the working
# tree), the same bytes from every run.
dist: ## dist/tarvolin-<version>.tar.gz, the sources of the commit
	@scripts/dist > /dev/null

# A clean build; the tarball's recipes are made for it.
release: deps ## dist/: exe, .deb, tarball, RPM and Arch recipes, SHA256SUMS
	scripts/release

# Byte for byte the same twice; the tarball built with the README's commands,
# the RPM and the Arch package built from it and installed into private roots.
check-release: deps ## built twice and compared; the three packages installed
	scripts/check-release

clean: ## removes build/
	rm -rf build
