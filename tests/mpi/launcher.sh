#!/usr/bin/env bash
# The MPI launcher of the tests, whatever its kind: Open MPI's mpirun/mpiexec,
# the Hydra mpiexec of the MPICH family (MPICH, MVAPICH, Intel MPI) or
# Slurm's srun. Each spells its options its own way; this file holds them.
#
# Sourced by a test script (MPIEXEC names the launcher; MPIEXEC_KIND, if set,
# spares asking it for its kind):
#   mpi_launch_command [-q] K [NAME=VALUE ...]
#       sets the array MPI_LAUNCH to the launcher and its options for K
#       processes that get NAME=VALUE in their environment (the launcher
#       itself does not); the program and its arguments follow it. -q: the
#       launcher adds no notice of its own when a process exits non-zero.
#   mpi_rank_of PID     the rank of a process of a run, from its environment
#   mpi_killed_message FILE...
#       true if a file holds the launcher's report of a process killed by
#       signal 9 (Open MPI writes it on standard error, Hydra on standard
#       output)
#   mpi_killed_status STATUS   true for the launcher's status of such a run
#                              (137 or 9)
#
# Run as a command:
#   launcher.sh [-q] K [NAME=VALUE ...] -- PROGRAM [ARGUMENT ...]
#   launcher.sh --kind      prints the launcher's kind: openmpi, hydra, slurm

: "${MPIEXEC:?the MPI launcher, e.g. MPIEXEC=mpiexec}"

# Sets MPIEXEC_KIND (openmpi, hydra or slurm) from the launcher's --version.
mpi_kind() {
    if [[ -z "${MPIEXEC_KIND:-}" ]]; then
        local version
        version=$("$MPIEXEC" --version 2>&1 </dev/null || true)
        case "$version" in
            *"Open MPI"* | *OpenRTE*) MPIEXEC_KIND=openmpi ;;
            *HYDRA* | *Hydra* | *"Intel(R) MPI"* | *MPICH*) MPIEXEC_KIND=hydra ;;
            *slurm*) MPIEXEC_KIND=slurm ;;
            *) echo "launcher.sh: unknown kind of MPI launcher $MPIEXEC: ${version%%$'\n'*}" >&2
               return 1 ;;
        esac
    fi
}

mpi_launch_command() {
    local quiet=
    [[ "$1" == -q ]] && { quiet=1; shift; }
    local k=$1 v
    shift
    MPI_LAUNCH=("$MPIEXEC")
    case "$MPIEXEC_KIND" in
        openmpi)
            # Room for more processes than cores, as on a small CI machine.
            [[ -n "$quiet" ]] && MPI_LAUNCH+=(-q)
            MPI_LAUNCH+=(--oversubscribe -n "$k")
            for v in "$@"; do MPI_LAUNCH+=(-x "$v"); done ;;
        hydra)
            # Hydra starts any number of processes on this machine and adds
            # nothing to the output of a run that exits non-zero.
            MPI_LAUNCH+=(-n "$k")
            for v in "$@"; do MPI_LAUNCH+=(-genv "${v%%=*}" "${v#*=}"); done ;;
        slurm)
            [[ -n "$quiet" ]] && MPI_LAUNCH+=(--quiet)
            local export=ALL
            for v in "$@"; do export+=",$v"; done
            MPI_LAUNCH+=(-n "$k" "--export=$export") ;;
    esac
}

# The first of the launchers' rank variables that a process has. Slurm's only
# counts under srun: a launcher started inside a Slurm job has it too.
mpi_rank_of() {
    local names=(OMPI_COMM_WORLD_RANK PMI_RANK PMIX_RANK) name env
    [[ "$MPIEXEC_KIND" == slurm ]] && names+=(SLURM_PROCID)
    env=$(tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null) || return 0
    for name in "${names[@]}"; do
        if [[ $'\n'"$env" =~ $'\n'"$name"=([0-9]+) ]]; then
            echo "${BASH_REMATCH[1]}"
            return 0
        fi
    done
}

mpi_killed_message() {
    grep -Eqi 'signal:? 9' "$@"
}

mpi_killed_status() {
    [[ "$1" == 137 || "$1" == 9 ]]
}

mpi_kind || { [[ "${BASH_SOURCE[0]}" != "$0" ]] && return 1; exit 1; }

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    set -euo pipefail
    if [[ "${1:-}" == --kind ]]; then
        echo "$MPIEXEC_KIND"
        exit
    fi
    settings=()
    while (($#)) && [[ "$1" != -- ]]; do settings+=("$1"); shift; done
    [[ "${1:-}" == -- ]] || { echo "usage: launcher.sh [-q] K [NAME=VALUE ...] -- PROGRAM ..." >&2; exit 2; }
    shift
    mpi_launch_command "${settings[@]}"
    exec "${MPI_LAUNCH[@]}" "$@"
fi
