#!/usr/bin/env bash
# The installed package: the build is installed into a temporary prefix,
# and the example host program is built against what was installed there:
# with pkg-config (shared and static library) and with find_package(ops5)
# (both targets); an extension is built with the guide's command against
# the installed header and loaded by the executable; where Python is at
# hand, the shared library is driven through its foreign-function interface
# (ctypes, which opens it RTLD_LOCAL) and loads the extension too.
#
#   install.sh BUILD_DIR SOURCE_DIR C_COMPILER [SANITIZED]
set -u
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cc=$3
sanitized=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
prefix=$work/prefix
failures=0
fail() {
  echo "--- $1"
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" > install.log ||
  { cat install.log; exit 1; }
pc=$(find "$prefix" -name ops5.pc)
[[ -n $pc ]] || { echo "no ops5.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir ops5)
for f in "$prefix/include/ops5.h" "$libdir/libops5.a" "$libdir/libops5.so" \
  "$libdir/libops5.so.1" "$libdir/cmake/ops5/ops5Config.cmake"; do
  [[ -e $f ]] || fail "not installed: ${f#"$prefix"/}"
done
[[ $(pkg-config --modversion ops5) == 1.1.0 ]] || fail "pkg-config version"

cat > expected <<'EOF'
ops5 1.1.0 fired 2 rules and wrote:
  | plum wanted 4 in stock 3 
  | apple wanted 5 in stock 12 
EOF
run_host() {  # name program
  if ! "$2" > out 2> err || ! cmp -s expected out || [[ -s err ]]; then
    fail "$1: the host program's output differs"
    diff expected out | head -10
    head -10 err
  fi
}

cp "$source/examples/host.c" .
# shellcheck disable=SC2046
if $cc -o host host.c $(pkg-config --cflags --libs ops5) \
  -Wl,-rpath,"$libdir"; then
  run_host pkg-config ./host
else
  fail "pkg-config: the host does not build"
fi
libs=$(pkg-config --static --libs ops5)
# shellcheck disable=SC2086
if $cc -o host-static host.c $(pkg-config --cflags ops5) ${libs/-lops5/-l:libops5.a}; then
  run_host pkg-config-static ./host-static
  ldd ./host-static | grep -q libops5 && fail "the static host needs libops5.so"
else
  fail "pkg-config --static: the host does not build"
fi

mkdir package
cat > package/CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(host C)
find_package(ops5 1.0 REQUIRED)
add_executable(host ../host.c)
target_link_libraries(host PRIVATE ops5::ops5)
add_executable(host_static ../host.c)
target_link_libraries(host_static PRIVATE ops5::ops5_static)
EOF
if cmake -S package -B package/build -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" > cmake.log 2>&1 &&
  cmake --build package/build >> cmake.log 2>&1; then
  run_host find_package ./package/build/host
  run_host find_package-static ./package/build/host_static
else
  fail "find_package: the host does not build"
  tail -20 cmake.log
fi

# An extension built as the guide says, loaded by the executable.
cp "$source/examples/toolbox.c" "$source/examples/toolbox.ops" .
# shellcheck disable=SC2046
if cc -shared -fPIC -o toolbox.so toolbox.c $(pkg-config --cflags ops5) -lm; then
  out=$("$build/ops5" --extension ./toolbox.so toolbox.ops < /dev/null 2>&1)
  [[ $out == "   CARLA 5 letters, rolls 2 "* ]] ||
    fail "the extension built against the installed header: $out"
else
  fail "the extension does not build against the installed header"
fi

if [[ -z $sanitized ]] && command -v python3 > /dev/null; then
  cat > ffi.py <<'EOF'
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
lib.ops5_create.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_int32, ctypes.c_uint]
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)
lib.ops5_set_output.argtypes = [ctypes.c_void_p, ctypes.c_int, WRITE, ctypes.c_void_p]
for name in ("ops5_load_extension", "ops5_eval"):
    getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_char_p]
lib.ops5_destroy.argtypes = [ctypes.c_void_p]
out = []
def write(data, text, size):
    out.append(ctypes.string_at(text, size))
    return 0
writer = WRITE(write)
h = ctypes.c_void_p()
assert lib.ops5_create(ctypes.byref(h), 0, 0) == 0
assert lib.ops5_set_output(h, 1, writer, None) == 0
assert lib.ops5_load_extension(h, b"./toolbox.so") == 0
status = lib.ops5_eval(h, b"(external upper)\n(literalize a x)\n"
                          b"(p r (a ^x <v>) --> (write (upper <v>) (crlf)))\n"
                          b"(make a ^x ffi)\n(run)\n")
assert lib.ops5_destroy(h) == 0
sys.stdout.write("%d %s" % (status, b"".join(out).decode()))
EOF
  out=$(python3 ffi.py "$libdir/libops5.so" 2>&1)
  [[ $out == "0 FFI " ]] || fail "ctypes: $out"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
exit 0
