#!/usr/bin/env bash
# Checks the Debian packages in folder $1: that there are exactly the two,
# stydump and libsty-dev; that each holds exactly its files (the library's
# in the system's library folder, multiarch or not); that the tool depends
# on the C library and zlib alone, with versions, and the development files
# on nothing; and that lintian finds no error and no warning in either.
#   check_package.sh FOLDER
set -euo pipefail
cd "$1"
shopt -s nullglob
debs=(*.deb)
tool=(stydump_*.deb)
dev=(libsty-dev_*.deb)
if [ ${#debs[@]} -ne 2 ] || [ ${#tool[@]} -ne 1 ] || [ ${#dev[@]} -ne 1 ]; then
  echo "want the packages stydump and libsty-dev, have: ${debs[*]}"
  exit 1
fi

# The files of package $1 (folders left out), the library folder written LIBDIR.
files() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $NF }' |
    sed -E 's#^\./usr/lib/([^/]+-linux-[^/]+/)?#./usr/LIBDIR/#' | sort
}
expect_files() {
  diff -u --label "$1 expected" --label "$1" - <(files "$1")
}

expect_files "${tool[0]}" <<'LIST'
./usr/bin/stybuild
./usr/bin/stydump
./usr/share/doc/stydump/changelog.Debian.gz
./usr/share/doc/stydump/copyright
./usr/share/doc/stydump/stydump.schema.json
./usr/share/lintian/overrides/stydump
./usr/share/man/man1/stybuild.1.gz
./usr/share/man/man1/stydump.1.gz
LIST
expect_files "${dev[0]}" <<'LIST'
./usr/LIBDIR/cmake/sty/styConfig.cmake
./usr/LIBDIR/cmake/sty/styConfigVersion.cmake
./usr/LIBDIR/cmake/sty/styTargets-release.cmake
./usr/LIBDIR/cmake/sty/styTargets.cmake
./usr/LIBDIR/libsty.a
./usr/LIBDIR/pkgconfig/sty.pc
./usr/include/sty/dump.h
./usr/include/sty/files/files.h
./usr/include/sty/format/format.h
./usr/include/sty/format/inert.h
./usr/include/sty/format/words.h
./usr/include/sty/record/record.h
./usr/include/sty/record/units.h
./usr/include/sty/walk/walk.h
./usr/share/doc/libsty-dev/changelog.Debian.gz
./usr/share/doc/libsty-dev/copyright
./usr/share/lintian/overrides/libsty-dev
LIST

# The C++ runtime is linked into the commands, so that they start fast: their
# dependencies are the C library, from the version their symbols need, and
# zlib, whose CRC-32 names the file of a partial JSON document.
depends=$(dpkg-deb -f "${tool[0]}" Depends)
if ! [[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\),\ zlib1g\ \(\>=\ [0-9.:]+\)$ ]]; then
  echo "${tool[0]}: want dependencies on libc6 (>= VERSION) and zlib1g (>= VERSION) alone, have: $depends"
  exit 1
fi
depends=$(dpkg-deb -f "${dev[0]}" Depends)
if [ -n "$depends" ]; then
  echo "${dev[0]}: want no dependency, have: $depends"
  exit 1
fi

# Overridden tags are listed, with the reason, in the packages' override
# files (packaging/*.lintian-overrides).
lintian --fail-on error,warning --display-info "${debs[@]}"
echo "packages ${debs[*]}: contents, dependencies and lintian ok"
