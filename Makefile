# The door for people: every target first installs what is missing.
.PHONY: all deps build build-linux run test clean fuzz soak bench bench-windows bench
.PHONY: install uninstall dist release check-release

JOBS ?= $(shell nproc)

all: build

deps:
	@scripts/install-deps

# Configured for PREFIX, the prefix `make install` will put it under.
PREFIX ?= /usr/local
override PREFIX := $(patsubst ~%,$(HOME)%,$(PREFIX))
build-linux:
	@scripts/install-deps linux
	cmake --preset linux -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	cmake --build --preset linux -j $(JOBS)

# Both programs: the Linux one and the 32-bit Windows one (mingw-w64).
build: deps build-linux
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

# The simulator in this terminal and the trainer beside it; closing the
# trainer's window stops both. Needs only the Linux half.
run: build-linux
	scripts/run-demo

# Linux, then the sanitizer build, then the Windows tests under Wine, then a
# few seconds of every fuzzer.
test: build
	ctest --preset linux -j $(JOBS)
	cmake --preset linux-asan
	cmake --build --preset linux-asan -j $(JOBS)
	ctest --preset linux-asan -j $(JOBS)
	ctest --preset windows -j $(JOBS)
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=5

# Every libFuzzer target (clang, ASan and UBSan) for FUZZ_SECONDS each. What
# they find stays in build/fuzz/fuzz/corpus-<name>, a crash beside it.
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

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	$(foreach t,$(FUZZ_TARGETS),$(call fuzz-one,$(t)))

# The real program beside the playing simulator for SOAK_SECONDS with every
# lock on; prints the trainer's memory and descriptors at the start and end.
SOAK_SECONDS ?= 600
soak: build-linux
	scripts/soak $(SOAK_SECONDS)

# Every benchmark, about nine minutes: the calls beside their floor, the
# program at rest, the peer, the helper (as root); the report lands in
# build/linux/bench/results/. TARVOLIN_BENCH_BEFORE=<another checkout's
# build/linux> puts that build's helper figures beside ours.
bench: build-linux
	scripts/bench

# The Windows program's lookup, transfer and cycle beside a bare Win32 loop of
# the same calls, and its cycle at rest beside the cycle of 13 snapshots, under
# Wine (absolute times there mean little; the ratios count).
bench-windows: build
	scripts/wine-run --prefix build/windows/wineprefix build/windows/bench/win32_bench.exe --repetitions=31 --min-time=0.5

# The Linux program under PREFIX, the way the rest of the system is: bin, the
# helper in libexec (given its capabilities when root installs it), the menu
# entry, the icons, the metainfo and the manual page. DESTDIR stages it
# elsewhere. Root builds nothing: it installs what the user built for that
# PREFIX (make build-linux PREFIX=...), or says to build first; and it installs
# nothing where someone else could change the prefix or a folder above it.
# Under umask 022, so nothing it makes is ever writable by others, not even
# for the moment before its mode is set.
INSTALL_TOOL := build/linux/helper/tarvolin-install-tool
AS_ROOT := $(filter 0,$(shell id -u))
ifeq ($(AS_ROOT),)
install: build-linux
	umask 022 && DESTDIR="$(DESTDIR)" cmake --install build/linux
else
# cmake's list of what it installed would be root's file in the user's build
# folder, in the way of the user's next install: the uninstall has its own.
install:
	@scripts/check-built build/linux "$(PREFIX)"
	umask 022 && DESTDIR="$(DESTDIR)" cmake --install build/linux
	@rm -f build/linux/install_manifest.txt
endif

# The tool that removes the files: a user's uninstall configures and builds
# it where it is missing, root's says to build first.
uninstall:
ifeq ($(AS_ROOT),)
	@test -f build/linux/tarvolin-uninstall.cmake || cmake --preset linux -DCMAKE_INSTALL_PREFIX="$(PREFIX)" > /dev/null
	@test -x $(INSTALL_TOOL) || cmake --build build/linux --target tarvolin-install-tool > /dev/null
else
	@test -f build/linux/tarvolin-uninstall.cmake -a -x $(INSTALL_TOOL) || \
	  { echo "make uninstall: build/linux is not built; build first as yourself: make build-linux" >&2; exit 1; }
endif
	DESTDIR="$(DESTDIR)" cmake -DPREFIX="$(PREFIX)" -P build/linux/tarvolin-uninstall.cmake

# dist/tarvolin-<version>.tar.gz: the sources of the commit checked out (what
# git holds, not the working tree), the same bytes from every run.
dist:
	@scripts/dist > /dev/null

# dist/: tarvolin.exe and the .deb from a clean build, the source tarball, the
# RPM spec and the PKGBUILD made for it, SHA256SUMS and a README.
release: deps
	scripts/release

# The release built twice in two folders, byte for byte the same; the .deb
# installed and removed in a fresh Debian 12 (debootstrap); the tarball built
# with the README's commands, the RPM and the Arch package built from it and
# installed into private roots (scripts/check-packages).
check-release: deps
	scripts/check-release

clean:
	rm -rf build
