# Quintara: `make run` opens the program, `make test` builds it and runs every test, the
# second time under AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzes the readers of
# the station files for a minute each; `make fuzz` fuzzes them for ten. All install the Debian
# packages that are missing first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-windows
JOBS       ?= $(shell nproc)
# The resource compiler (windres) comes with mingw-w64's binutils: both builds compile the
# program's resource script with it. desktop-file-validate (desktop-file-utils) checks the
# installed desktop entry in the tests.
PACKAGES   := cmake make g++ pkg-config qt6-base-dev libgtest-dev libbenchmark-dev \
              fonts-dejavu-core fonts-dejavu-extra xdg-utils desktop-file-utils \
              libcli11-dev nlohmann-json3-dev clang-14 libclang-rt-14-dev binutils-mingw-w64-x86-64 \
              xvfb xauth openbox x11-utils man-db groff-base zlib1g-dev unzip
# (The tests of the program under a window manager run on Xvfb with openbox; x11-utils' xprop
# tells when openbox is up. man-db and groff-base render the manual pages in their test. zlib
# inflates the zip archives dbxtool import-licences reads, in both builds; unzip is the limit
# process_bench sets the licence import beside.)
# The Windows build and its tests add the cross-compiler, GoogleTest's sources and Wine; wixl and
# msibuild (msitools) make the installer.
WINDOWS_PACKAGES := $(PACKAGES) g++-mingw-w64-x86-64-posix googletest wine wine64 libz-mingw-w64-dev wixl msitools
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deps-windows install-packages build run test test-plain test-asan test-fuzz test-windows windows \
        fuzz bench clean

all: build

# Installs only what is missing, so a prepared machine goes straight on.
deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES)"

deps-windows:
	@$(MAKE) --no-print-directory install-packages WANTED="$(WINDOWS_PACKAGES)"

install-packages:
	@missing=""; for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARA_WERROR=ON

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The program works on the files of the folder it runs in: a folder of its own under the build,
# given sample stations the first time. make_sample never replaces a file there. It builds only
# what it runs: the program, its picture viewer, dbxtool and the sample's maker.
run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target quintara i_view32 dbxtool make_sample
	$(BUILD)/bin/make_sample $(BUILD)/work viewers/quintr_e.htm
	cd $(BUILD)/work && exec ../bin/quintara

test: test-plain test-asan test-fuzz test-windows

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The sanitizer build is clang's, the plain one GCC's: every commit builds with both compilers.
$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 -DQUINTARA_SANITIZE=ON \
	  -DQUINTARA_BENCH=OFF -DQUINTARA_WERROR=ON

test-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The file work alone, built by clang with libFuzzer; each fuzz target is a test that runs it for
# QUINTARA_FUZZ_SECONDS (60 unless FUZZ_SECONDS says otherwise).
$(FUZZ_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DQUINTARA_FUZZ=ON \
	  -DQUINTARA_WERROR=ON

test-fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && $(if $(FUZZ_SECONDS),QUINTARA_FUZZ_SECONDS=$(FUZZ_SECONDS)) ctest --output-on-failure -j $(JOBS)

fuzz:
	$(MAKE) test-fuzz FUZZ_SECONDS=600

# The Windows build, cross-compiled with mingw-w64: quintara.exe, its picture viewer i_view32.exe
# and dbxtool.exe, packed with the help page as quintara-windows.zip, a folder to unpack anywhere
# (cmake/WindowsPackage.cmake: the shipped programs in Quintara/, their debug information in debug/),
# and the installer quintara.msi.
$(WIN_BUILD)/CMakeCache.txt: | deps-windows
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DQUINTARA_WERROR=ON

windows: deps-windows $(WIN_BUILD)/CMakeCache.txt
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The Windows build's own tests under Wine, all in one Wine prefix of the build's, their windows on
# a virtual X display of their own (tests/windows/run_tests.sh). Then dbxtool.exe and i_view32.exe
# (its tests' build) under Wine give the output, the files and the windows their Linux
# counterparts give.
test-windows: export WINEPREFIX = $(CURDIR)/$(WIN_BUILD)/wineprefix
test-windows: build windows
	cd $(WIN_BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ../tests/windows/run_tests.sh $(JOBS)
	tests/windows/dbxtool_agreement.sh $(BUILD)/bin/dbxtool $(WIN_BUILD)/bin/dbxtool.exe $(BUILD)/bin/make_sample \
	  viewers/quintr_e.htm
	tests/windows/viewer_agreement.sh $(BUILD)/bin/i_view32_report $(WIN_BUILD)/bin/i_view32_report.exe \
	  $(BUILD)/bin/make_sample viewers/quintr_e.htm

# Part of the Windows stage: dbxtool.exe shows its text in a console window as it is, the package
# holds what it should, and the installer installs, upgrades and uninstalls under Wine.
test-windows: test-windows-package
test-windows-package: build windows
	tests/windows/console_test.sh $(BUILD)/bin/dbxtool $(WIN_BUILD)/bin/dbxtool.exe $(BUILD)/bin/make_sample \
	  viewers/quintr_e.htm
	tests/windows/package_test.sh $(WIN_BUILD)
	xvfb-run -a tests/windows/installer_test.sh $(WIN_BUILD) $(BUILD)/bin/make_sample viewers/quintr_e.htm

# Benchmarks draw nothing anyone needs to see: they run under the offscreen platform.
bench: build
	@for b in $(BUILD)/bin/*_bench; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
