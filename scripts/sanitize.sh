#!/usr/bin/env bash
# Builds the project and its tests with a sanitizer in a folder of its own and runs the whole
# CTest suite under it, halting on the first error.
#
#   scripts/sanitize.sh address   # AddressSanitizer + UndefinedBehaviorSanitizer, leaks on
#                                 #   (build-asan/)
#   scripts/sanitize.sh thread    # ThreadSanitizer (build-tsan/)
#
# Under ThreadSanitizer, GoogleTest and GoogleMock are rebuilt from Debian's googletest source
# (/usr/src/googletest) with the same flags into the build folder and found there, so that the
# checker sees their synchronisation too. AddressSanitizer and UndefinedBehaviorSanitizer check
# the code they instrument and intercept every allocation, whoever makes it, so the address run
# links the packaged, uninstrumented libraries (libgtest-dev, libgmock-dev), as it does
# libstdc++, Qt and libav*: the project's own code is what is checked. Every executable is
# instrumented, so the sanitizer runtime is loaded
# before the plugins (ORXMuxFilter.ax, Tempra.ax, KelpMediaInfo.so, ...) are dlopen'ed and no
# LD_PRELOAD is needed; none is passed on, so the uninstrumented ffmpeg and ffprobe that tests
# run stay as they are. Extra arguments go to ctest (e.g. -R MuxEngine).
# Environment: JOBS (parallel builds and tests, default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

mode="${1:-}"
case "$mode" in
  address)
    dir=build-asan
    # No vptr check: COM interfaces are called across plugin files, and each file keeps its
    # own private type information for an interface, which that check takes for a wrong type.
    flags="-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer"
    # -O1: the compilers spend about 30 % less time on the instrumented tree than at -O2
    # (measured, README: Testing), and the checks are the same.
    opt=-O1
    gtest_from_source=0
    ;;
  thread)
    dir=build-tsan
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    opt=-O2
    gtest_from_source=1
    ;;
  *)
    echo "Usage: scripts/sanitize.sh address|thread [ctest arguments...]" >&2
    exit 2
    ;;
esac
shift
jobs="${JOBS:-$(nproc)}"

bash scripts/deps.sh

# The packaged libraries by default; a folder built with the rebuilt ones forgets them.
gtest_args=(-UGTest_DIR -UCMAKE_PREFIX_PATH)
if [ "$gtest_from_source" = 1 ]; then
  gtest_src=/usr/src/googletest
  if [ ! -f "$gtest_src/CMakeLists.txt" ]; then
    echo "GoogleTest source not found in $gtest_src (Debian package googletest)" >&2
    exit 1
  fi

  # GoogleTest and GoogleMock with the project's sanitizer flags, installed into the build
  # folder; rebuilt when the flags or the source package change.
  gtest_build="$root/$dir/googletest-build"
  gtest_prefix="$root/$dir/googletest"
  stamp="$gtest_prefix/.built-with"
  want="$flags $(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "Building GoogleTest with $flags"
    rm -rf "$gtest_build" "$gtest_prefix"
    cmake -S "$gtest_src" -B "$gtest_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
      -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
    cmake --build "$gtest_build" -j "$jobs" >/dev/null
    cmake --install "$gtest_build" >/dev/null
    echo "$want" >"$stamp"
  fi
  gtest_args=(-DCMAKE_PREFIX_PATH="$gtest_prefix" -DGTest_DIR="$gtest_prefix/lib/cmake/GTest")
fi

# The project, with line tables for readable reports (-g1: function names and lines; full
# debug information would only make the instrumented tree slower to compile and link).
# Benchmarks are not built: CTest does not run them.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
  "${gtest_args[@]}" \
  -DORX_BUILD_BENCH=OFF -DORX_SANITIZER="$mode" >/dev/null

# Test discovery runs the test programs at build time: they run under the same options.
# intercept_tls_get_addr=0: this compiler's runtime guesses where a dynamic TLS block starts
# from a header layout that glibc dropped in 2.25; when a block happens to begin 16 bytes into
# a page, the guess reads two unrelated words as its address and size, and at exit the leak
# checker's tracer scans that range and dies ("Tracer caught signal 11" at the exit of a test
# program whose tests had all passed, now and then on a busy machine). Newer runtimes ask their own
# allocator instead. Without the interceptor nothing is lost: glibc takes those blocks from
# malloc, so the checker finds them as heap blocks reachable from each thread.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0"
# Leaks inside third-party libraries the project cannot free (see the file).
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# die_after_fork=0: QProcess starts helper programs with fork and exec; the child only execs.
export TSAN_OPTIONS="die_after_fork=0:halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$root/scripts/tsan-suppressions.txt"
unset LD_PRELOAD
cmake --build "$dir" -j "$jobs"

cd "$dir"
export QT_QPA_PLATFORM=offscreen
echo "Running the test suite under the $mode sanitizer"
ctest --output-on-failure -j "$jobs" --timeout 1200 "$@"
