#!/usr/bin/env bash
# The MPI launcher of the tests, whatever its kind: Open MPI's mpirun/mpiexec,
# the Hydra mpiexec of the MPICH family (MPICH, MVAPICH, Intel MPI) or
# Slurm's srun. Each spells its options its own way; this file holds them.
#
# Sourced by a test script (MPIEXEC names the launcher; MPIEXEC_KIND, if set,
# spares asking it for its kind):
#   mpi_launch_command [-q] [-b core|none] [-w DIR] K [NAME=VALUE ...]
#       sets the array MPI_LAUNCH to the launcher and its options for K
#       processes that get NAME=VALUE in their environment (the launcher
#       itself does not); the program and its arguments follow it. -q: the
#       launcher adds no notice of its own when a process exits non-zero.
#       -b core: each process bound to a core of its own; -b none: not bound.
#       -w DIR: the processes start in DIR.
#   mpi_launch_next [-w DIR] K
#       sets the array MPI_LAUNCH_NEXT to what starts K more processes of the
#       same run with another program (or the same in another directory),
#       which follows it: PROGRAM ... "${MPI_LAUNCH_NEXT[@]}" PROGRAM2 ...
#       Fails with a message where the launcher has no such form (srun).
#   mpi_rank_of PID     the rank of a process of a run, from its environment
#   mpi_process_of_rank PID RANK
#                       the process of that rank among the launcher's
#                       descendants, or nothing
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
    local quiet= bind= dir=
    while (($#)); do
        case "$1" in
            -q) quiet=1; shift ;;
            -b) bind=$2; shift 2 ;;
            -w) dir=$2; shift 2 ;;
            *) break ;;
        esac
    done
    local k=$1 v
    shift
    MPI_LAUNCH=("$MPIEXEC")
    case "$MPIEXEC_KIND" in
        openmpi)
            # Room for more processes than cores, as on a small CI machine.
            [[ -n "$quiet" ]] && MPI_LAUNCH+=(-q)
            MPI_LAUNCH+=(--oversubscribe -n "$k")
            case "$bind" in
                core) MPI_LAUNCH+=(--bind-to core --map-by core) ;;
                none) MPI_LAUNCH+=(--bind-to none) ;;
            esac
            [[ -n "$dir" ]] && MPI_LAUNCH+=(--wdir "$dir")
            for v in "$@"; do MPI_LAUNCH+=(-x "$v"); done ;;
        hydra)
            # Hydra starts any number of processes on this machine and adds
            # nothing to the output of a run that exits non-zero. It binds
            # nothing unless told.
            MPI_LAUNCH+=(-n "$k")
            [[ -n "$bind" ]] && MPI_LAUNCH+=(-bind-to "$bind")
            [[ -n "$dir" ]] && MPI_LAUNCH+=(-wdir "$dir")
            for v in "$@"; do MPI_LAUNCH+=(-genv "${v%%=*}" "${v#*=}"); done ;;
        slurm)
            [[ -n "$quiet" ]] && MPI_LAUNCH+=(--quiet)
            local export=ALL
            for v in "$@"; do export+=",$v"; done
            MPI_LAUNCH+=(-n "$k" "--export=$export")
            case "$bind" in
                core) MPI_LAUNCH+=(--cpu-bind=cores) ;;
                none) MPI_LAUNCH+=(--cpu-bind=none) ;;
            esac
            [[ -n "$dir" ]] && MPI_LAUNCH+=("--chdir=$dir") ;;
    esac
    return 0
}

mpi_launch_next() {
    local dir=
    [[ "$1" == -w ]] && { dir=$2; shift 2; }
    case "$MPIEXEC_KIND" in
        openmpi) MPI_LAUNCH_NEXT=(: -n "$1")
                 [[ -n "$dir" ]] && MPI_LAUNCH_NEXT+=(--wdir "$dir") ;;
        hydra)   MPI_LAUNCH_NEXT=(: -n "$1")
                 [[ -n "$dir" ]] && MPI_LAUNCH_NEXT+=(-wdir "$dir") ;;
        *) echo "launcher.sh: $MPIEXEC_KIND starts one program per run here" >&2
           return 1 ;;
    esac
    return 0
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

# The children of a process, from /proc (no procps needed): the parent is the
# field after the state.
mpi_children() {
    local stat line parent
    for stat in /proc/[0-9]*/stat; do
        { read -r line <"$stat"; } 2>/dev/null || continue
        line=${line##*) }     # "S 1234 ...": the state, then the parent
        parent=${line#* }
        parent=${parent%% *}
        if [[ "$parent" == "$1" ]]; then
            stat=${stat#/proc/}
            echo "${stat%/stat}"
        fi
    done
    return 0
}

# The descendants of a process.
mpi_descendants() {
    local p
    for p in $(mpi_children "$1"); do
        echo "$p"
        mpi_descendants "$p"
    done
}

# mpi_process_of_rank PID RANK: the process of rank RANK among the
# descendants of the launcher PID (its environment names the rank), or
# nothing.
mpi_process_of_rank() {
    local p
    for p in $(mpi_descendants "$1"); do
        if [[ "$(mpi_rank_of "$p")" == "$2" ]]; then
            echo "$p"
            return 0
        fi
    done
    return 0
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
