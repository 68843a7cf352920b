#!/usr/bin/env bash
# install-deps.sh's decisions, with no network and nothing installed: dpkg-query,
# id, sudo and apt-get are stand-ins on PATH. dpkg-query reports the packages
# of a case's "installed" list; apt-get and sudo record how they were called.
# Each case checks the status, the lines printed and the apt-get calls.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

cat > "$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
# Every package of $INSTALLED is "installed" unless it reads "NAME STATUS
# [PROVIDES]".
while read -r package status provides; do
  echo "$package ${status:-installed} $provides"
done < "$INSTALLED"
STUB
cat > "$work/bin/id" <<'STUB'
#!/usr/bin/env bash
echo "$STUB_UID"
STUB
cat > "$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
[ "$1" = -n ] || exit 1
[ -n "$STUB_SUDO" ] || { echo "sudo: a password is required" >&2; exit 1; }
shift
[ "$1" = true ] && exit 0
echo "sudo" >> "$CALLS"
exec "$@"
STUB
cat > "$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >> "$CALLS"
echo "apt-get output line"
[ "$1" = install ] && exit "$STUB_APT_STATUS"
exit 0
STUB
chmod +x "$work/bin/"*

fail() { echo "FAIL: $*" >&2; exit 1; }
extra_env=   # more variables for the next run

# run NAME UID SUDO APT_STATUS INSTALLED ARGS...: the script as that user,
# with those packages installed (one a line); sets status, out (stdout and
# stderr), calls.
run() {
  local name=$1 uid=$2 sudo=$3 apt_status=$4 installed=$5
  shift 5
  printf '%s\n' "$installed" > "$work/installed"
  : > "$work/calls"
  status=0
  out=$(env -u DEBIAN_FRONTEND -u ZP_NO_INSTALL $extra_env PATH="$work/bin:$PATH" INSTALLED="$work/installed" CALLS="$work/calls" STUB_UID=$uid \
    STUB_SUDO=$sudo STUB_APT_STATUS=$apt_status TMPDIR="$work" "$script" "$@" 2>&1) || status=$?
  calls=$(cat "$work/calls")
  case_name=$name
}
expect_status() { [ "$status" -eq "$1" ] || fail "$case_name: status $status, not $1: $out"; }
expect_out() { grep -qxF -- "$1" <<<"$out" || fail "$case_name: no line '$1' in: $out"; }
expect_calls() { [ "$calls" == "$1" ] || fail "$case_name: apt-get calls were: $calls"; }

# Every listed package, and the demo's, from a dry run with none installed.
run "list" 0 "" 0 "" --dry-run test
all=$(sed -n 's/^install-deps (test): would install: //p' <<<"$out")
run "demo list" 0 "" 0 "" --dry-run demo
demo=$(sed -n 's/^install-deps (demo): would install: //p' <<<"$out")
[ -n "$all" ] && [ -n "$demo" ] || fail "no package lists: $out"
for p in $demo; do [[ " $all " == *" $p "* ]] || fail "demo package $p is not installed for make test"; done
for p in cmake g++ pkg-config libsndfile1-dev sox; do
  [[ " $demo " == *" $p "* ]] || fail "make demo does not install $p: $demo"
done
[[ " $demo " != *" wine "* ]] || fail "make demo installs the test-only wine"
[ "$(tr ' ' '\n' <<<"$all" | sort | uniq -d)" = "" ] || fail "a package listed twice: $all"

# Nothing missing: one line, no apt-get, whoever runs it.
all_lines=$(tr ' ' '\n' <<<"$all")
for uid in 0 1000; do
  run "all there, uid $uid" $uid "" 0 "$all_lines" test
  expect_status 0
  [ "$out" = "install-deps (test): nothing is missing" ] || fail "$case_name: $out"
  expect_calls ""
done

# Root, two missing (one only removed, its configuration left, whose
# Provides count for nothing) and npm provided by another package: one
# update, then one install of exactly those two, in the list's order.
keep=$(grep -vx -e sox -e wine <<<"$all_lines")
run "root, two missing" 0 "" 0 "$(grep -vx -e npm -e nodejs <<<"$keep")
nodejs installed nodejs-doc, npm (= 10.8.2)
wine config-files sox" test
expect_status 0
expect_calls "apt-get update -q DEBIAN_FRONTEND=
apt-get install -y -q sox wine DEBIAN_FRONTEND=noninteractive"
grep -q "^install-deps (test): installing sox wine (apt-get's output: " <<<"$out" || fail "$case_name: $out"
[ "$(wc -l <<<"$out")" -eq 1 ] || fail "$case_name: more than one line: $out"

# The demo's set: what the demo needs, nothing of the tests'.
run "root, demo" 0 "" 0 "$keep" demo
expect_status 0
expect_calls "apt-get update -q DEBIAN_FRONTEND=
apt-get install -y -q sox DEBIAN_FRONTEND=noninteractive"

# Not root, sudo without a password: the same calls through sudo -n.
run "sudo" 1000 yes 0 "$keep" test
expect_status 0
expect_calls "sudo
apt-get update -q DEBIAN_FRONTEND=
sudo
apt-get install -y -q sox wine DEBIAN_FRONTEND=noninteractive"

# Not root, no sudo: the one line to run, a failure, no apt-get.
run "no sudo" 1000 "" 0 "$keep" test
expect_status 1
expect_out "  apt-get install sox wine"
expect_calls ""

# ZP_NO_INSTALL: what is missing named, no failure, no apt-get.
extra_env=ZP_NO_INSTALL=1
run "ZP_NO_INSTALL" 1000 "" 0 "$keep" test
extra_env=
expect_status 0
expect_out "install-deps (test): ZP_NO_INSTALL is set, so not installing: sox wine"
expect_calls ""

# A dry run says what it would run and runs nothing.
run "dry run, sudo" 1000 yes 0 "$keep" --dry-run test
expect_status 0
expect_out "  sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y -q sox wine"
expect_calls ""

# apt-get fails: so does the script, with apt-get's output shown.
run "apt-get fails" 0 "" 100 "$keep" test
expect_status 1
expect_out "apt-get output line"

# Bad arguments.
for args in "" "bench" "--dry-run" "demo test"; do
  run "arguments '$args'" 0 "" 0 "$all_lines" $args
  expect_status 2
done
echo "install-deps.sh: all cases pass"
