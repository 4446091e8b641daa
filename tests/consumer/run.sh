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
./include/sty/driver/context.h
./include/sty/driver/dump.h
./include/sty/driver/style_file.h
./include/sty/files/files.h
./include/sty/format/format.h
./include/sty/sequence/event.h
./include/sty/sequence/sequence.h
./include/sty/style/style_block.h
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
"$work/build/consumer"
"$work/prefix/bin/stydump" examples/demo.sty | head -n 2 | tail -n 1
