#!/usr/bin/env bash
# What a user does with the library, end to end: configure and build the
# project without tests (BUILD_TESTING=OFF, so without GoogleTest), install it
# into a temporary prefix, check what went where and what the shared library
# exports, build user_program.c against the install once through pkg-config
# (shared, and fully static with --static) and once through a CMake project
# using find_package(zerophase) (shared and static), run every build on
# generated WAV files and compare with the installed wavproc-lag1 and
# wavproc-pitch sample for sample. Then `make package` and the .deb must hold
# exactly the installed files, with zerophase.pc naming /usr.
#
# install_test.sh SOURCE_DIR WORK_DIR MAKE_DEMO_INPUT
# sox makes the inputs at other rates than the demo's 16 kHz; without it
# those are skipped (status 77 at the end), except in CI (CI set and not
# empty), where it is a failure before anything is built; so is a missing
# pkg-config, dpkg-dev or file, which outside CI skips the whole test.
set -euo pipefail
source_dir=$1
work=$2
make_demo_input=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
have_sox=0
if command -v sox >/dev/null; then
  have_sox=1
elif [ -n "${CI:-}" ]; then
  fail "sox is missing (Debian: sox)"
fi
# pkg-config builds the user program; dpkg-dev's dpkg-shlibdeps and file make
# the .deb. Without one of them the test is skipped, except in CI.
for tool in pkg-config dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null && continue
  [ -z "${CI:-}" ] || fail "$tool is missing (Debian: pkg-config, dpkg-dev, file)"
  echo "SKIP: the library's install test: $tool not found (Debian: pkg-config, dpkg-dev, file)"
  exit 77
done
build=$work/build        # kept between runs: an unchanged tree rebuilds at once
prefix=$work/prefix
rm -rf "$prefix" "$work/consumer" "$work/pc" "$work/files" "$work/deb"
mkdir -p "$work/pc" "$work/files" "$work/deb"

echo "== configure, build and install without tests into $prefix"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DZP_BENCHMARKS=OFF -DZP_WERROR="${ZP_WERROR:-OFF}" >"$work/configure.log" ||
  { cat "$work/configure.log"; fail "configure"; }
cmake --build "$build" -j 4 >"$work/build.log" || { cat "$work/build.log"; fail "build"; }
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; fail "install"; }
installed=$(sed "s|^$prefix||" "$build/install_manifest.txt" | sort)

# GNUInstallDirs' folders for a /usr/local-style prefix.
for f in include/zerophase.h lib/libzerophase.a lib/libzerophase.so.1.0.0 \
         lib/pkgconfig/zerophase.pc lib/cmake/zerophase/zerophaseConfig.cmake \
         lib/cmake/zerophase/zerophaseConfigVersion.cmake bin/wavproc-lag1 bin/wavproc-pitch; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ "$(readlink "$prefix/lib/libzerophase.so")" = libzerophase.so.1 ] || fail "libzerophase.so link"
[ "$(readlink "$prefix/lib/libzerophase.so.1")" = libzerophase.so.1.0.0 ] || fail "libzerophase.so.1 link"
soname=$(objdump -p "$prefix/lib/libzerophase.so.1.0.0" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libzerophase.so.1 ] || fail "SONAME is '$soname'"

# The shared library exports exactly the functions the header declares.
declared=$(grep -o 'ZP_API [^(]*(' "$prefix/include/zerophase.h" | grep -o 'zp_[a-z0-9_]*($' | tr -d '(' | sort)
exported=$(nm -D --defined-only "$prefix/lib/libzerophase.so" | awk '{print $3}' | sort)
[ "$declared" = "$exported" ] ||
  fail "exported symbols differ from the header's: $(diff <(echo "$declared") <(echo "$exported") || true)"
echo "exports: $(echo $exported)"

echo "== build the user program with pkg-config and with find_package"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
user=$source_dir/capi/tests/user_program.c
cflags=(-std=c99 -Wall -Wextra -Wpedantic -Werror)
# shellcheck disable=SC2046  # pkg-config's output is a list of words
cc "${cflags[@]}" "$user" -o "$work/pc/user_shared" $(pkg-config --cflags --libs zerophase) \
  -Wl,-rpath,"$prefix/lib"
# shellcheck disable=SC2046
cc "${cflags[@]}" -static "$user" -o "$work/pc/user_static" \
  $(pkg-config --static --cflags --libs zerophase)
# Read ldd's whole answer first: grep -q quitting early would give ldd a
# SIGPIPE, which pipefail reports as a failure.
loaded=$(ldd "$work/pc/user_shared")
grep -q "$prefix/lib/libzerophase.so.1" <<<"$loaded" ||
  fail "user_shared does not load the installed libzerophase.so.1"
cmake -S "$source_dir/capi/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/consumer.log" ||
  { cat "$work/consumer.log"; fail "configure the find_package project"; }
cmake --build "$work/consumer" >>"$work/consumer.log" ||
  { cat "$work/consumer.log"; fail "build the find_package project"; }
users=("$work/pc/user_shared" "$work/pc/user_static" "$work/consumer/user_shared"
       "$work/consumer/user_static")

echo "== the user programs against the installed offline programs"
"$make_demo_input" "$work/files/demo16000.wav" >/dev/null
inputs=("demo16000 lag1 pitch")
if [ $have_sox = 1 ]; then
  # A glide and pink noise, well below full scale, so the samples compared are
  # the processing's, not ones both hold at full scale.
  for rate in 8000 44100 192000; do
    sox -n -r "$rate" -b 16 -c 1 "$work/files/sox$rate.wav" \
      synth 1.5 sine 120-240 synth 1.5 pinknoise mix vol 0.3
  done
  inputs+=("sox8000 lag1 pitch" "sox44100 lag1 pitch" "sox192000 lag1 pitch")
fi
for line in "${inputs[@]}"; do
  read -r name rules <<<"$line"
  for rule in $rules; do
    dir=$work/files/$name-$rule
    mkdir -p "$dir"
    cp "$work/files/$name.wav" "$dir/in.wav"
    (cd "$dir" && "$prefix/bin/wavproc-$rule" in.wav >/dev/null) || fail "wavproc-$rule $name"
    for program in "${users[@]}"; do
      "$program" "$rule" "$dir/in.wav" "$dir/in_output.wav" >/dev/null ||
        fail "${program#"$work"/} $rule $name.wav differs from wavproc-$rule"
    done
    echo "$name.wav, $rule: 4 user builds equal wavproc-$rule"
  done
done

echo "== make package"
cmake --build "$build" --target package >"$work/package.log" ||
  { cat "$work/package.log"; fail "make package"; }
deb=$(ls "$build"/zerophase_*.deb)
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr||' | sort)
[ "$installed" = "$packaged" ] ||
  fail "the .deb and the install differ: $(diff <(echo "$installed") <(echo "$packaged") || true)"
dpkg-deb -x "$deb" "$work/deb"
grep -qx 'prefix=/usr' "$work/deb/usr/lib/pkgconfig/zerophase.pc" || fail "zerophase.pc in the .deb"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "Depends: '$depends'"
echo "$(basename "$deb"): $(echo "$packaged" | wc -l) files, Depends: $depends"

if [ $have_sox = 0 ]; then
  echo "SKIP: sox not found (Debian: sox): only the 16 kHz demo input was compared"
  exit 77
fi
