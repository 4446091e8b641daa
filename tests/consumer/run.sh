#!/usr/bin/env bash
# Installs stydump into a fresh prefix, checks that the prefix holds exactly
# the installed files, then builds a program of another project twice, once
# against the installed CMake package and once with the flags of the
# installed pkg-config file, and runs both. Either way the one include folder
# is the prefix's include/, from which the headers are included as <sty/...>.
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
./include/sty/record/record.h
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
cmake -S tests/consumer -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null

# The pkg-config file, looked for in the prefix alone (not in the system's
# folders): its one include folder is the prefix's include/.
export PKG_CONFIG_LIBDIR="$work/prefix/lib/pkgconfig"
read -r cflags < <(pkg-config --cflags sty)  # without its trailing blank
[ "$cflags" = "-I$work/prefix/include" ] || {
  echo "pkg-config --cflags sty: want -I$work/prefix/include, have: $cflags"; exit 1; }
# shellcheck disable=SC2046  # the flags are words
${CXX:-c++} -std=c++20 -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.cc \
  $(pkg-config --cflags --libs sty) -o "$work/consumer-pc"

# The demo, and the demo with its name list and style table cut to one entry.
python3 - examples/demo.sty "$work/one.sty" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into("<ii", data, 20, 10, 6)
open(sys.argv[2], "wb").write(data)
PY
"$work/build/consumer" examples/demo.sty "$work/one.sty"
"$work/consumer-pc" examples/demo.sty "$work/one.sty"
"$work/prefix/bin/stydump" examples/demo.sty | head -n 2 | tail -n 1
