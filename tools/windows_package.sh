#!/usr/bin/env bash
# The Windows release archive: the four .exe files of a Windows build,
# stripped, with README.md, the project's licence (LICENSE) and the licence
# notices of the MinGW-w64 runtime and GCC's libraries,
# which the .exe files carry statically linked.
# Usage: windows_package.sh WINDOWS_BUILD ARCHIVE.zip
set -euo pipefail
build=$1
archive=$(realpath -m "$2")
source=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$archive" .zip)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for program in wavproc-lag1 wavproc-pitch liveproc-lag1 liveproc-pitch; do
  x86_64-w64-mingw32-strip -o "$stage/$name/$program.exe" "$build/programs/$program.exe"
done
cp "$source/README.md" "$stage/$name/"
cp "$source/LICENSE" "$stage/$name/LICENSE.txt"
{
  echo "The .exe files contain, statically linked, the MinGW-w64 runtime (its C"
  echo "runtime start-up and winpthreads) and GCC's libstdc++ and libgcc, under"
  echo "the terms below, as Debian ships them."
  for package in mingw-w64-x86-64-dev gcc-mingw-w64-base; do
    echo
    echo "==== $package: /usr/share/doc/$package/copyright"
    echo
    cat "/usr/share/doc/$package/copyright"
  done
} > "$stage/$name/THIRD-PARTY-NOTICES.txt"

rm -f "$archive"
(cd "$stage" && cmake -E tar cf "$archive" --format=zip "$name")
echo "$archive:"
(cd "$stage" && find "$name" -type f -printf '  %p (%s bytes)\n' | sort)
