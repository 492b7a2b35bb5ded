#!/usr/bin/env bash
# A Slurm array job that converts the sources of a manifest, one array task per entry:
#
#   n=$(orx-transcode --manifest MANIFEST --count)
#   sbatch --array=0-$((n-1))%K scripts/orx-array.sbatch MANIFEST OUTDIR [TASK OPTIONS...]
#
# (K: at most K tasks at once.) Task i runs entry i of MANIFEST into OUTDIR, follows its
# progress as JSON lines in the job's output file and leaves its outcome in
# OUTDIR/results/JOB_TASK.json. MANIFEST, the sources and OUTDIR must be on a file system
# every node shares; orx-transcode is taken from PATH, or from $ORX_TRANSCODE (sbatch passes
# the submitting shell's environment on). The job's exit status is the task's: 0 done,
# 1 failed, 2 a wrong manifest or option.
#SBATCH --job-name=orx-transcode
#SBATCH --output=orx-%A_%a.out
set -euo pipefail

if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "usage: sbatch --array=0-\$((n-1))%K orx-array.sbatch MANIFEST OUTDIR [TASK OPTIONS...]" >&2
  exit 2
fi
manifest=$1
outdir=$2
shift 2
mkdir -p "$outdir/results"
exec "${ORX_TRANSCODE:-orx-transcode}" --manifest "$manifest" --index "$SLURM_ARRAY_TASK_ID" \
  -o "$outdir" --progress json \
  --result "$outdir/results/${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}.json" "$@"
