#!/usr/bin/env bash
# Runs a program on a data folder beside simulated instruments (simulated-setup.sh)
# and ends those simulators, and only those, when the program ends (also after
# this script was killed).
#
#   scripts/simulated-run.sh <data folder> <devsim program> <program> [arguments]
#
# While the program runs, a line typed here unplugs the simulated analyser or
# plugs it back in (the same name, COM1, as a device plugged in again):
#   unplug    ends the analyser's simulator
#   plug      starts it again
# The simulators' ids are kept by this script, never read back from the folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=${1:?data folder}
devsim=${2:?devsim program}
program=${3:?program}
shift 3
devsim=$(readlink -f -- "$devsim")

# A pseudo-terminal's number goes to the next terminal made on the machine once
# nothing holds it open: the program, switched on again after the analyser was
# unplugged, would reach whatever terminal took it (another program's simulator,
# a login's terminal). Each simulator's terminal is held here while the program
# runs, so that its name is gone after the simulator ends, as an unplugged
# device's is.
# The terminal is held by a child of this script, never by the script itself:
# started without a terminal (setsid, a desktop launcher, a service), the script
# leads a session that has none, and a terminal it opened would become that
# session's controlling terminal (the shell opens without O_NOCTTY), whose
# hang-up when its simulator ends would end the program with the script. A
# child leads no session and cannot take a terminal on. The holder ends with
# this script, killed or not.
hold_terminal() {
  local t pid i
  t=$(readlink -f -- "$1" 2>/dev/null) || return 0
  [[ $t == /dev/pts/* ]] && [ -c "$t" ] || return 0
  (
    exec 3<>"$t" || exit 0
    exec tail -s 1 --pid=$$ -f /dev/null
  ) </dev/null >/dev/null 2>&1 &
  pid=$!
  holders+=("$pid")
  # Held before the program can meet the terminal's name.
  for i in $(seq 100); do
    [ "$(readlink "/proc/$pid/fd/3" 2>/dev/null)" = "$t" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
}
holders=()

setup=$(bash "$here/simulated-setup.sh" "$data" "$devsim")
eval "$setup"
hold_terminal "$TAV_COM1"
hold_terminal "$TAV_COM2"
read -r analyser sampler <<<"$TAV_SIM_PIDS"
export TAV_COM1 TAV_COM2
prog=""

# Ends one of our simulators while it still is one (an id that ended and was given
# to another process is left alone).
end_sim() {
  local pid=${1:-}
  [ -n "$pid" ] || return 0
  local exe
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
  [ "${exe% (deleted)}" = "$devsim" ] && kill "$pid" 2>/dev/null || true
}
# Waits a little for one of our simulators to be gone, so that nothing of this
# run is left when the script returns.
gone_sim() {
  local pid=${1:-} i exe
  [ -n "$pid" ] || return 0
  for i in $(seq 100); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
    [ "${exe% (deleted)}" = "$devsim" ] || return 0
    grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null && return 0
    sleep 0.1
  done
}
finish() {
  [ -n "$prog" ] && kill "$prog" 2>/dev/null || true
  end_sim "$analyser"
  end_sim "$sampler"
  gone_sim "$analyser"
  gone_sim "$sampler"
  local h
  for h in ${holders[@]+"${holders[@]}"}; do kill "$h" 2>/dev/null || true; done
}
# A simulator ends with the program even when this script cannot end it (killed
# with -9): a child of the script outlives it, waits for the program's end and
# ends that simulator, if it still is ours. Started for each simulator once the
# program runs (and for an analyser plugged back in).
guard_sim() {
  local pid=${1:-}
  [ -n "$pid" ] && [ -n "$prog" ] || return 0
  (
    trap - EXIT INT TERM
    tail -s 0.2 --pid="$prog" -f /dev/null
    end_sim "$pid"
  ) </dev/null >/dev/null 2>&1 &
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "Simulated analyser on $TAV_COM1, $TAV_SAMPLER autosampler on $TAV_COM2 (data folder $data)." >&2
[ -t 0 ] && echo "Type \"unplug\" or \"plug\" and Enter here to unplug the analyser or plug it back in." >&2
cd "$data"
"$program" "$@" &
prog=$!
guard_sim "$analyser"
guard_sim "$sampler"
# Commands until the program ends or the input does.
partial=""
while kill -0 "$prog" 2>/dev/null; do
  status=0
  read -r -t 1 command || status=$?
  if [ $status -gt 128 ]; then
    # Nothing typed this second, or a line cut by the second: read keeps what
    # it took of a line, which the rest of the line completes.
    partial+=$command
    continue
  elif [ $status -ne 0 ]; then
    break # no more input: only the program is waited for
  fi
  command=$partial$command
  partial=""
  case $command in
    unplug)
      end_sim "$analyser"
      analyser=""
      echo "Analyser unplugged." >&2
      ;;
    plug)
      if [ -n "$analyser" ] && kill -0 "$analyser" 2>/dev/null; then
        echo "The analyser is plugged in." >&2
      else
        if setup=$(bash "$here/simulated-setup.sh" --analyser "$data" "$devsim"); then
          eval "$setup"
          analyser=$TAV_SIM_PIDS
          hold_terminal "$TAV_COM1"
          guard_sim "$analyser"
          echo "Analyser plugged back in on $TAV_COM1." >&2
        fi
      fi
      ;;
    "") ;;
    *) echo "\"unplug\" or \"plug\"" >&2 ;;
  esac
done
status=0
wait "$prog" || status=$?
prog=""
exit $status
