#!/usr/bin/env bash
# One Slurm array task per slice of a file list: task i of n processes the
# i-th of n contiguous, near-equal slices of LIST (one path per line; blank
# lines and lines starting with # are skipped) with zerophase, its files in
# parallel on the task's CPUs. Every file is one independent job with
# constant memory, so the array needs no coordination.
#
#   sbatch --array=0-31 --cpus-per-task=8 scripts/slurm-array.sh files.txt [zerophase options]
#
# Options after LIST go to zerophase (for example -d /scratch/clean -r pitch).
# A task's exit status is zerophase's: 1 when one of its files failed (the
# task's log names it), so `sacct` shows which slices to look at.
#SBATCH --job-name=zerophase
#SBATCH --output=zerophase-%A_%a.log
set -euo pipefail

usage() {
  echo "usage: sbatch --array=0-N $0 LIST [zerophase options]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
list=$1
shift
[ -r "$list" ] || { echo "$0: cannot read the file list $list" >&2; exit 2; }

# Slurm sets these for an array task; the defaults make a plain run one
# task over the whole list. A stepped array (--array=0-31:2) has IDs
# first_task, first_task + step, ...: its tasks-th and last is
# first_task + (tasks - 1) * step.
task=${SLURM_ARRAY_TASK_ID:-0}
first_task=${SLURM_ARRAY_TASK_MIN:-0}
tasks=${SLURM_ARRAY_TASK_COUNT:-1}
step=${SLURM_ARRAY_TASK_STEP:-1}
[ "$step" -ge 1 ] || { echo "$0: array step $step is not a positive number" >&2; exit 2; }
offset=$((task - first_task))
index=$((offset / step))
if [ "$offset" -lt 0 ] || [ $((offset % step)) -ne 0 ] || [ "$index" -ge "$tasks" ]; then
  last_task=$((first_task + (tasks - 1) * step))
  echo "$0: array task $task is outside $first_task..$last_task$([ "$step" -eq 1 ] || echo ":$step")" >&2
  exit 2
fi

mapfile -t files < <(grep -v -e '^[[:space:]]*$' -e '^#' "$list")
total=${#files[@]}
# Slice `index` of `tasks`: the first (total % tasks) slices get one more.
base=$((total / tasks))
extra=$((total % tasks))
start=$((index * base + (index < extra ? index : extra)))
count=$((base + (index < extra ? 1 : 0)))
[ "$count" -gt 0 ] || { echo "array task $task: no files in its slice"; exit 0; }

zerophase=${ZEROPHASE:-zerophase}
exec "$zerophase" -j "${SLURM_CPUS_PER_TASK:-1}" "$@" -- "${files[@]:start:count}"
