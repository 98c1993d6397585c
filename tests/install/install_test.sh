#!/usr/bin/env bash
# The install of a built tree, as someone who installs it sees it:
#  1. `cmake --install` into a temporary prefix puts exactly the programs, the
#     versioned libraries, the headers, the pkg-config files, the CMake
#     package, the desktop file with its icon and the completion there, and
#     every installed program finds the installed libraries (and no others);
#  2. a C program built with `pkg-config --cflags --libs uplapi` and one built
#     by a CMake project with find_package(uplapi) run;
#  3. the installed upl-sim serves and the installed `uplctl status` logs on
#     to it, with an empty home so that no saved settings come in.
# Exit code 0: passed; 77: skipped (no pkg-config or C compiler); else failed.
set -uo pipefail

build="" cmake=cmake generator=Ninja cc=cc cxx=c++ flags="" readelf=readelf libdir=lib rpath=ON consumer=""
while (($#)); do
  case $1 in
    --build) build=$2 ;;
    --cmake) cmake=$2 ;;
    --generator) generator=$2 ;;
    --cc) cc=$2 ;;
    --cxx) cxx=$2 ;;
    --flags) flags=$2 ;;
    --readelf) readelf=$2 ;;
    --libdir) libdir=$2 ;;
    --rpath) rpath=$2 ;;
    --consumer) consumer=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

command -v pkg-config >/dev/null || { echo "SKIP: pkg-config is missing"; exit 77; }
command -v "$cc" >/dev/null || { echo "SKIP: no C compiler ($cc)"; exit 77; }

work=$(mktemp -d /tmp/inst-test.XXXXXX)
sim_pid=""
cleanup() {
  if [[ -n $sim_pid ]]; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The programs must run from the prefix by their RPATH, not by a library path
# that happens to point at the build tree. Only an install into a folder the
# dynamic linker searches anyway has no RPATH; it is given the path here.
unset LD_LIBRARY_PATH
prefix=$work/prefix
lib=$prefix/$libdir

# --- 1. the install -------------------------------------------------------------
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }

expected_files=(
  bin/uplManager bin/uplctl bin/upl-sim
  "$libdir/libuplapi.so.3.0.0" "$libdir/libuplapi.so.3" "$libdir/libuplapi.so"
  "$libdir/libhublink.so.3.0.0" "$libdir/libhublink.so.3" "$libdir/libhublink.so"
  include/uplapi.h include/hublink.h
  "$libdir/pkgconfig/uplapi.pc" "$libdir/pkgconfig/hublink.pc"
  "$libdir/cmake/uplapi/uplapiConfig.cmake" "$libdir/cmake/uplapi/uplapiConfigVersion.cmake"
  "$libdir/cmake/uplapi/uplapiTargets.cmake"
  share/applications/tarvo-upl-manager.desktop
  share/icons/hicolor/scalable/apps/tarvo-upl-manager.svg
  share/bash-completion/completions/uplctl
)
for f in "${expected_files[@]}"; do
  [[ -e $prefix/$f ]] || fail "$f is not installed"
done
# Nothing else: no test programs, static libraries or benchmarks.
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort >"$work/expected"
grep -v -e '^'"$libdir"'/cmake/uplapi/uplapiTargets-[a-z]*\.cmake$' "$work/installed" >"$work/installed.main"
if ! diff -u "$work/expected" "$work/installed.main"; then
  fail "the installed files differ from the expected ones (above)"
fi

# The soname links and what libuplapi needs.
[[ $(readlink "$lib/libuplapi.so.3") == libuplapi.so.3.0.0 ]] || fail "libuplapi.so.3 does not link to libuplapi.so.3.0.0"
[[ $(readlink "$lib/libuplapi.so") == libuplapi.so.3 ]] || fail "libuplapi.so does not link to libuplapi.so.3"
[[ $(readlink "$lib/libhublink.so.3") == libhublink.so.3.0.0 ]] || fail "libhublink.so.3 does not link to libhublink.so.3.0.0"
dynamic=$("$readelf" -d "$lib/libuplapi.so.3.0.0") || fail "readelf libuplapi"
grep -q 'SONAME.*\[libuplapi\.so\.3\]' <<<"$dynamic" || fail "soname of libuplapi: $dynamic"
grep -q 'NEEDED.*\[libhublink\.so\.3\]' <<<"$dynamic" || fail "libuplapi does not need libhublink.so.3: $dynamic"
grep -q 'SONAME.*\[libhublink\.so\.3\]' <<<"$("$readelf" -d "$lib/libhublink.so.3.0.0")" || fail "soname of libhublink"

if [[ $rpath != ON ]]; then
  export LD_LIBRARY_PATH=$lib
fi
# Every installed program and library finds what it needs, our libraries in
# the prefix, and names no folder of the build tree.
for f in bin/uplManager bin/uplctl bin/upl-sim "$libdir/libuplapi.so.3.0.0" "$libdir/libhublink.so.3.0.0"; do
  deps=$(ldd "$prefix/$f") || fail "ldd $f"
  grep -q 'not found' <<<"$deps" && fail "$f misses libraries:
$deps"
  while read -r name _ path _; do
    case $name in
      libuplapi.so.* | libhublink.so.*)
        [[ $(realpath "$path") == "$(realpath "$lib")/"* ]] || fail "$f loads $name from $path, not from the prefix" ;;
    esac
  done <<<"$deps"
  "$readelf" -d "$prefix/$f" | grep -E 'R(UN)?PATH' | grep -qF "$build" && fail "$f keeps a path of the build tree"
done

desktop=$prefix/share/applications/tarvo-upl-manager.desktop
grep -qx 'Name=TARVO Deployment Server Manager' "$desktop" || fail "desktop file: Name"
grep -qx 'Exec=uplManager' "$desktop" || fail "desktop file: Exec"
grep -qx 'Icon=tarvo-upl-manager' "$desktop" || fail "desktop file: Icon"

# --- 2. a C program built against the install -------------------------------------
link=$cc
consumer_cmake=()
if [[ -n $flags ]]; then
  # A sanitized library needs the sanitizers' C++ runtime parts.
  link=$cxx
  consumer_cmake=(-DCONSUMER_LINK_AS_CXX=ON "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags"
                  "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_CXX_COMPILER=$cxx")
fi
export PKG_CONFIG_PATH=$lib/pkgconfig
pc_libdir=$(pkg-config --variable=libdir uplapi) || fail "pkg-config does not know uplapi"
[[ $pc_libdir == "$lib" ]] || fail "uplapi.pc names $pc_libdir, not the prefix's $lib"
[[ $(pkg-config --modversion uplapi) == 3.0 ]] || fail "uplapi.pc version $(pkg-config --modversion uplapi)"
pkg-config --exists hublink || fail "pkg-config does not know hublink"
# shellcheck disable=SC2046,SC2086
"$cc" $flags -std=c99 -Wall -Werror -c "$consumer/consumer.c" -o "$work/consumer.o" $(pkg-config --cflags uplapi) ||
  fail "compiling with pkg-config --cflags uplapi"
# shellcheck disable=SC2046,SC2086
"$link" $flags "$work/consumer.o" -o "$work/consumer-pc" $(pkg-config --libs uplapi) "-Wl,-rpath,$pc_libdir" ||
  fail "linking with pkg-config --libs uplapi"
out=$("$work/consumer-pc") || fail "the pkg-config program: $out"
[[ $out == "uplGetVersion() = 300" ]] || fail "the pkg-config program printed: $out"

"$cmake" -S "$consumer" -B "$work/consumer-build" -G "$generator" "-DCMAKE_C_COMPILER=$cc" \
  "-DCMAKE_PREFIX_PATH=$prefix" "${consumer_cmake[@]}" >"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "configuring a project with find_package(uplapi)"; }
"$cmake" --build "$work/consumer-build" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "building a project with find_package(uplapi)"; }
out=$("$work/consumer-build/consumer") || fail "the find_package program: $out"
[[ $out == "uplGetVersion() = 300" ]] || fail "the find_package program printed: $out"
# An incompatible major version is not taken.
mkdir -p "$work/v4" && cat >"$work/v4/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(v4 LANGUAGES NONE)
find_package(uplapi 4 QUIET)
if(uplapi_FOUND)
  message(FATAL_ERROR "uplapi 3 was taken for 4")
endif()
EOF
"$cmake" -S "$work/v4" -B "$work/v4/build" "-DCMAKE_PREFIX_PATH=$prefix" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "find_package(uplapi 4) found version 3"; }

# --- 3. the installed uplctl against the installed upl-sim --------------------------
key=9A41C3E7
password=Inst-pw-5R
home=$work/home
mkdir -p "$home/.config" "$home/.local/share"
"$prefix/bin/upl-sim" --port 0 --key "$key" --password "$password" --server-version 312 \
  --hubs NORTH,SOUTH --devices 5 --churn 0 </dev/null >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
port=""
for ((i = 0; i < 1200; i++)); do  # up to 2 minutes for a slow (sanitized) start
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out")
  [[ -n $port ]] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.err"; fail "upl-sim ended at its start"; }
  sleep 0.1
done
[[ -n $port ]] || { cat "$work/sim.err"; fail "upl-sim did not start listening"; }

status=0
out=$(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" UPL_PASSWORD="$password" \
  "$prefix/bin/uplctl" status --hub 127.0.0.1 --port "$port" --key "$key" --timeout 120 2>"$work/uplctl.err") ||
  status=$?
cat "$work/uplctl.err"
[[ $status == 0 ]] || fail "uplctl status exited with $status: $out"
echo "$out"
grep -qx 'status: Connected to UPL' <<<"$out" || fail "no status line 'Connected to UPL'"
grep -qx 'server_version: 3.12' <<<"$out" || fail "not the server started here"
grep -qx 'library_version: 3.00' <<<"$out" || fail "library version"
grep -qF "$password" <<<"$out$(cat "$work/uplctl.err")" && fail "the password was printed"

kill "$sim_pid"
wait "$sim_pid"
sim_status=$?
sim_pid=""
[[ $sim_status == 0 ]] || { cat "$work/sim.err"; fail "upl-sim exited with $sim_status"; }
echo "install test passed"
