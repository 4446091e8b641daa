#!/usr/bin/env bash
# Installs stydump into a fresh prefix, checks that the prefix holds exactly
# the installed files, then builds and runs a program of another project
# against the installed CMake package.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$BUILD" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sort) >"$work/installed"
cat >"$work/expected" <<'LIST'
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
./share/man/man1/stydump.1
LIST
diff -u "$work/expected" "$work/installed"

cmake -S tests/consumer -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
# The demo, and the demo with its name list and style table cut to one entry.
python3 - examples/demo.sty "$work/one.sty" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into("<ii", data, 20, 10, 6)
open(sys.argv[2], "wb").write(data)
PY
"$work/build/consumer" examples/demo.sty "$work/one.sty"
"$work/prefix/bin/stydump" examples/demo.sty | head -n 2 | tail -n 1
