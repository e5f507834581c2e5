#!/usr/bin/env bash
# A one-machine Slurm cluster in a scratch folder: munged with its own key,
# slurmctld and slurmd with a generated slurm.conf, everything (sockets, pid,
# log, state and spool files) inside DIR. Runs as root, without systemd or
# cgroups; nothing outside DIR is read or written.
#
#   local_slurm.sh start DIR   starts the daemons, waits until the node is idle
#                              and prints the environment every client command
#                              needs (export SLURM_CONF=...), one line
#   local_slurm.sh stop DIR    stops each daemon by the pid in its pid file
#
# MAX_ARRAY_SIZE (default Slurm's 1001) bounds the task ids of a job array.
# CPUS (default: the machine's, at most 4) and MEMORY_MIB (default: half the
# machine's) size the node. Exits 77 when Slurm or munge is not installed or
# the cluster does not come up (the log files in DIR say why), 1 on misuse.
set -euo pipefail

usage() {
    echo "usage: $0 start|stop DIR" >&2
    exit 1
}
[ $# -eq 2 ] || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)

# Stops the daemon whose pid is in `pidfile` and waits until it is gone.
stop_daemon() {
    local pidfile=$1 pid
    [ -s "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    # A pid file left by a dead daemon must not kill whatever reuses its pid.
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    fi
    rm -f "$pidfile"
}

stop_cluster() {
    stop_daemon "$dir/slurmd.pid"
    stop_daemon "$dir/slurmctld.pid"
    stop_daemon "$dir/munged.pid"
}

if [ "$action" = stop ]; then
    stop_cluster
    exit 0
fi
[ "$action" = start ] || usage

missing=()
for program in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel sinfo; do
    command -v "$program" >/dev/null 2>&1 || missing+=("$program")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "local Slurm cluster: ${missing[*]} not found; install slurmctld slurmd slurm-client munge (scripts/lib.sh need_cluster_packages)" >&2
    exit 77
fi

# Fails the start: stops what did start, names the log to read.
give_up() {
    echo "local Slurm cluster: $1 (see the logs in $dir)" >&2
    stop_cluster
    exit 77
}

# A free TCP port above 40000: bound by nobody now, chosen at random so that
# two clusters started side by side rarely try the same one.
is_port_free() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}
free_port() {
    local port
    for _ in $(seq 200); do
        port=$((40000 + RANDOM % 20000))
        if is_port_free "$port" && [ "$port" != "${1:-}" ]; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

node=$(hostname -s)
cpus=${CPUS:-$(nproc)}
[ -n "${CPUS:-}" ] || [ "$cpus" -le 4 ] || cpus=4
total_mib=$(($(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1024))
memory=${MEMORY_MIB:-$((total_mib / 2))}
ctld_port=$(free_port) || give_up "no free port"
slurmd_port=$(free_port "$ctld_port") || give_up "no free port"

mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
chmod 700 "$dir/munge"
rm -f "$dir/munge/munge.key"
mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null 2>&1 ||
    dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$dir/munge/munge.key"
munged --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" \
    --seed-file="$dir/munge/munge.seed" --force ||
    give_up "munged did not start"

cat >"$dir/slurm.conf" <<EOF
ClusterName=local
SlurmctldHost=$node
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=300
MaxArraySize=${MAX_ARRAY_SIZE:-1001}
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1,sched_min_interval=100000
NodeName=$node CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$dir/slurm.conf"

slurmctld -f "$SLURM_CONF" || give_up "slurmctld did not start"
slurmd -f "$SLURM_CONF" || give_up "slurmd did not start"

# The node registers within a few seconds; until then jobs would only queue.
for _ in $(seq 100); do
    state=$(sinfo -h -n "$node" -o %T 2>/dev/null || true)
    if [ "$state" = idle ]; then
        echo "export SLURM_CONF=$SLURM_CONF"
        exit 0
    fi
    sleep 0.2
done
give_up "the node $node did not become idle (state: ${state:-none})"
