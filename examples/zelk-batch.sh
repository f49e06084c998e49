#!/bin/bash
# A long zelk-mpi task as a Slurm batch job that survives its time limit:
# SIGUSR1 five minutes before the limit stops the run, which writes the rows
# done so far and keeps its checkpoint; the job then submits itself again
# with Resume=1, which continues from the checkpoint. The finished results
# are those of one uninterrupted run.
#
#   sbatch examples/zelk-batch.sh        # a new run
#   sbatch examples/zelk-batch.sh 1      # continue a run (after a lost node)
#
# Edit the task, the nodes and the time below. Run it from the directory of
# the files (a shared file system every node reads).
#SBATCH --job-name=zelk-task
#SBATCH --nodes=2
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=32
#SBATCH --time=12:00:00
#SBATCH --signal=USR1@300
#SBATCH --open-mode=append
#SBATCH --output=%x.out

# The task: zelk's arguments.
task=(learn.lrn test.tst FileType=1 Metric=2)
# How many jobs one run may take in all before it gives up.
max_jobs=20

resume=${1:-0}
job=${2:-1}
cd "${SLURM_SUBMIT_DIR:-.}" || exit 1

# One task per node, bound to its CPUs: each zelk-mpi process runs one thread
# per CPU it is given.
srun --cpus-per-task="${SLURM_CPUS_PER_TASK:-1}" --cpu-bind=cores \
    zelk-mpi "${task[@]}" Resume="$resume"
status=$?

# 5: stopped. By the signal (the time limit) unless the stop file asks to stop.
if [[ $status == 5 ]] && ! head -c 1 ctrl 2>/dev/null | grep -qi s; then
    if ((job >= max_jobs)); then
        echo "zelk-batch: $job jobs and the run is not done; submit again with: sbatch $0 1" >&2
        exit "$status"
    fi
    # The script as it was submitted (Slurm runs a copy of it).
    script=$(scontrol show job "$SLURM_JOB_ID" 2>/dev/null | sed -n 's/^ *Command=//p')
    [[ -f "$script" ]] || script=$0
    sbatch "$script" 1 $((job + 1))
fi
exit "$status"
