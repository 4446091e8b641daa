#!/usr/bin/env bash
# Checks that the Debian package holds the tool, its manual page, the
# library (in the system's library folder, multiarch or not), its headers
# and its CMake package.
set -euo pipefail
deb=$(ls "$1"/stydump_*.deb | head -n 1)
listing=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
lib='\./usr/lib/([^/]+/)?'
for pattern in '\./usr/bin/stydump' '\./usr/share/man/man1/stydump\.1' "${lib}libsty\.a" \
    '\./usr/include/sty/format/format\.h' '\./usr/include/sty/files/files\.h' \
    '\./usr/include/sty/dump\.h' '\./usr/include/sty/walk/walk\.h' '\./usr/include/sty/record/record\.h' "${lib}cmake/sty/styConfig\.cmake" \
    "${lib}cmake/sty/styConfigVersion\.cmake" "${lib}cmake/sty/styTargets\.cmake"; do
  grep -qxE -- "$pattern" <<<"$listing" || { echo "package lacks $pattern"; exit 1; }
done
echo "package $(basename "$deb"): contents ok"
