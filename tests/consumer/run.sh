#!/usr/bin/env bash
# Installs stydump into a fresh prefix, checks that the prefix holds exactly
# the installed files, then builds a program of another project as the
# README's "Using the library" says: against the installed CMake package with
# the README's two lines, and with the README's pkg-config line as written,
# and runs both. Either way the one include folder is the prefix's include/,
# from which the headers are included as <sty/...>, and the program sets no
# C++ standard of its own: the compiler's default (g++ 12's is C++17) must not
# stop it.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$BUILD" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sort) >"$work/installed"
cat >"$work/expected" <<'LIST'
./bin/stybuild
./bin/stydump
./include/sty/dump.h
./include/sty/files/files.h
./include/sty/format/format.h
./include/sty/format/inert.h
./include/sty/format/words.h
./include/sty/record/record.h
./include/sty/record/units.h
./include/sty/walk/walk.h
./lib/cmake/sty/styConfig.cmake
./lib/cmake/sty/styConfigVersion.cmake
./lib/cmake/sty/styTargets-relwithdebinfo.cmake
./lib/cmake/sty/styTargets.cmake
./lib/libsty.a
./lib/pkgconfig/sty.pc
./share/doc/stydump/stydump.schema.json
./share/man/man1/stybuild.1
./share/man/man1/stydump.1
LIST
diff -u "$work/expected" "$work/installed"

# The CMake package's target sty::sty takes its headers from include/ alone.
grep -qxF '  INTERFACE_INCLUDE_DIRECTORIES "${_IMPORT_PREFIX}/include"' \
  "$work/prefix/lib/cmake/sty/styTargets.cmake" || {
  echo "sty::sty's include folders are not the prefix's include/ alone"; exit 1; }

# The consumer's CMakeLists.txt is its project, its program and the README's
# two lines, and nothing else.
diff -u --label "README.md's CMake lines" --label "tests/consumer/CMakeLists.txt less its project" \
  <(awk '/^```cmake$/ { inside = 1; next } inside && /^```$/ { exit } inside' README.md) \
  <(grep -vE '^[[:space:]]*(#|$)|^(cmake_minimum_required|project|add_executable)\(' tests/consumer/CMakeLists.txt)

# Builds the consumer into folder $2 with the further CMake options $3...,
# its headers checked warning-free, and checks that it was compiled as $1.
build_consumer() {
  local standard=$1 folder=$2
  shift 2
  cmake -S tests/consumer -B "$folder" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" "$@" >/dev/null
  cmake --build "$folder" >/dev/null
  local have
  have=$(grep -o -- '-std=[^ "]*' "$folder/compile_commands.json")
  [ "$have" = "-std=$standard" ] || { echo "consumer $*: want -std=$standard, have: $have"; exit 1; }
}
# sty::sty asks for C++20 at least, and a program that asks for a newer
# standard keeps it.
build_consumer gnu++20 "$work/build"
build_consumer gnu++23 "$work/build-23" -DCMAKE_CXX_STANDARD=23

# The pkg-config file, looked for in the prefix alone (not in the system's
# folders): its one include folder is the prefix's include/.
export PKG_CONFIG_LIBDIR="$work/prefix/lib/pkgconfig"
read -r cflags < <(pkg-config --cflags sty)  # without its trailing blank
[ "$cflags" = "-I$work/prefix/include" ] || {
  echo "pkg-config --cflags sty: want -I$work/prefix/include, have: $cflags"; exit 1; }
# The README's line, as written, on the consumer as app.cc.
line=$(grep -E '^c\+\+ .*\$\(pkg-config ' README.md) || { echo "README.md: no pkg-config line"; exit 1; }
mkdir "$work/pc"
cp tests/consumer/consumer.cc "$work/pc/app.cc"
(cd "$work/pc" && eval "$line")

# The demo, and the demo with its name list and style table cut to one entry.
python3 - examples/demo.sty "$work/one.sty" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into("<ii", data, 20, 10, 6)
open(sys.argv[2], "wb").write(data)
PY
"$work/build/app" examples/demo.sty "$work/one.sty"
"$work/build-23/app" examples/demo.sty "$work/one.sty"
"$work/pc/a.out" examples/demo.sty "$work/one.sty"
"$work/prefix/bin/stydump" examples/demo.sty | head -n 2 | tail -n 1
