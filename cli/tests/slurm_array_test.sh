#!/usr/bin/env bash
# The Slurm array script's slicing, without Slurm: every task of an array
# is run with the variables Slurm would set and a stand-in for zerophase
# that records its arguments, for arrays with a step too (--array=0-31:2).
# Over all tasks every listed file must come exactly once, in order, in
# slices that differ by at most one file.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/stand-in" <<'STUB'
#!/usr/bin/env bash
# Records the options before "--" on one line, then one file per line.
options=()
while [ "$1" != "--" ]; do options+=("$1"); shift; done
shift
echo "options: ${options[*]}" >> "$RECORD.options"
for f in "$@"; do printf '%s\n' "$f" >> "$RECORD"; done
STUB
chmod +x "$work/stand-in"

fail() { echo "FAIL: $*" >&2; exit 1; }

check() {  # files tasks first_task step
  local files=$1 tasks=$2 first=$3 step=$4
  local list="$work/list" record="$work/record"
  rm -f "$list" "$record" "$record.options"
  : > "$list"
  echo "# a comment line" >> "$list"
  for ((i = 0; i < files; i++)); do
    printf 'dir %d/take-%d.wav\n' "$i" "$i" >> "$list"
    [ $((i % 3)) -eq 0 ] && echo "" >> "$list"
  done
  local sizes=()
  for ((t = first; t < first + tasks * step; t += step)); do
    local before=0
    [ -f "$record" ] && before=$(wc -l < "$record")
    SLURM_ARRAY_TASK_ID=$t SLURM_ARRAY_TASK_MIN=$first SLURM_ARRAY_TASK_COUNT=$tasks \
      SLURM_ARRAY_TASK_STEP=$step SLURM_CPUS_PER_TASK=3 ZEROPHASE="$work/stand-in" RECORD="$record" \
      "$script" "$list" -r pitch -d "out dir" > /dev/null
    local after=0
    [ -f "$record" ] && after=$(wc -l < "$record")
    sizes+=($((after - before)))
  done
  local expected
  expected=$(grep -v -e '^[[:space:]]*$' -e '^#' "$list" || true)
  local got=""
  [ -f "$record" ] && got=$(cat "$record")
  [ "$got" == "$expected" ] || fail "$files files over $tasks tasks, step $step: files differ"
  local min=${sizes[0]} max=${sizes[0]}
  for s in "${sizes[@]}"; do
    [ "$s" -lt "$min" ] && min=$s
    [ "$s" -gt "$max" ] && max=$s
  done
  [ $((max - min)) -le 1 ] || fail "$files files over $tasks tasks, step $step: slices ${sizes[*]}"
  if [ "$files" -gt 0 ]; then
    grep -qx -- "options: -j 3 -r pitch -d out dir" "$record.options" || fail "options: $(cat "$record.options")"
  fi
}

for files in 0 1 5 7 10 13 64; do
  for tasks in 1 2 3 4 10 16; do
    for first in 0 5; do
      for step in 1 2; do
        check "$files" "$tasks" "$first" "$step"
      done
    done
  done
done

# A task outside the array (past its end, or between the IDs of a stepped
# one) and a missing list are refused.
printf 'a.wav\n' > "$work/one"
# task min count step
while read -r task min count step; do
  status=0
  SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=$min SLURM_ARRAY_TASK_COUNT=$count \
    SLURM_ARRAY_TASK_STEP=$step ZEROPHASE="$work/stand-in" "$script" "$work/one" 2> /dev/null || status=$?
  [ "$status" -eq 2 ] || fail "task $task outside $min, count $count, step $step: status $status"
done <<'OUTSIDE'
9 0 4 1
3 0 16 2
32 0 16 2
4 5 4 1
OUTSIDE
status=0
"$script" "$work/missing" 2> /dev/null || status=$?
[ "$status" -eq 2 ] || fail "missing list: status $status"
echo "slicing checked: every file once, in order, slices within one file of each other"
