#!/usr/bin/env bash
# Simulated instruments for a data folder that configures none: starts devsim
# with an analyser and a 46.110 autosampler on pseudo-terminals and writes into
# "Tavorine.ini" the pseudo-terminals under [Ports] and, when the file has no
# [Setup1], slot 1's set-up (analyser on COM1, sampler on COM2, tray "Sim");
# every other key of the file is kept. Also the tray file "TrayFiles/Sim.raa".
#
#   scripts/simulated-setup.sh <data folder> <devsim program> [analyser model]
#   scripts/simulated-setup.sh --analyser <data folder> <devsim program> [analyser model]
#
# Prints (for eval) TAV_COM1=<path>, TAV_COM2=<path> and TAV_SIM_PIDS="<analyser
# pid> <sampler pid>": the caller keeps those ids and ends the simulators by them.
# --analyser starts only the analyser's simulator again on the same name (the
# analyser plugged back in) and prints its id alone.
#
# Several accounts may share the data folder: nothing is written through a link
# there (new files are made under a fresh name and renamed into place), and a
# link of another account than this one or the folder's owner in the place of
# "Tavorine.ini" or "TrayFiles" stops the set-up, as the program refuses it.
set -euo pipefail
only_analyser=0
if [ "${1:-}" = --analyser ]; then
  only_analyser=1
  shift
fi
data=${1:?data folder}
devsim=${2:?devsim program}
model=${3:-brandolin}
data=$(cd "$data" && pwd -P)
me=$(id -u)
folder_owner=$(stat -c %u -- "$data")

# Stops when path is a link the programs would not follow.
refuse_foreign_link() {
  [ -L "$1" ] || return 0
  local uid
  uid=$(stat -c %u -- "$1")
  [ "$uid" = "$me" ] || [ "$uid" = "$folder_owner" ] && return 0
  echo "\"$1\" is a link of the account \"$(stat -c %U -- "$1")\" to \"$(readlink -- "$1")\"." \
    "In a shared folder only links of your own account or of the folder's owner are followed;" \
    "the simulated set-up does not start. Remove the link (or ask its owner to)." >&2
  exit 1
}

# A fresh file beside target, with the mode a plain write would give it.
fresh_beside() {
  local tmp
  tmp=$(mktemp "$(dirname -- "$1")/.$(basename -- "$1").XXXXXX")
  chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$tmp"
  echo "$tmp"
}

# What the simulators print (the first line: the terminal each serves) goes to a
# folder of this account alone; a set-up that fails ends what it started.
logs=$(mktemp -d)
pids=()
ok=0
cleanup() {
  rm -rf "$logs"
  if [ $ok = 0 ] && [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Starts one simulator; sets $path to the pseudo-terminal it serves.
start_sim() {
  local out=$logs/$1.out
  "$devsim" "$@" >"$out" 2>&1 &
  pids+=($!)
  path=""
  for _ in $(seq 100); do
    path=$(head -n 1 "$out" 2>/dev/null || true)
    [[ $path == /dev/* ]] && return 0
    sleep 0.1
  done
  echo "devsim $1 did not start: $(cat "$out")" >&2
  return 1
}

# Each simulator's terminal is also reached by a name in the data folder
# ("$data/COM1", "$data/COM2"), and the program is pointed at that name: a
# simulator started again with the same --link takes the name over, as a
# device plugged in again keeps its name. (devsim makes the link under a fresh
# name and renames it into place.)
# A baseline of 5.0 and a peak of 100.0 while the sample valve is open.
start_analyser() {
  start_sim analyser --link "$data/COM1" --model "$model" --firmware 70 --signal 0032 --sample-signal 03E8
}

if [ $only_analyser = 1 ]; then
  start_analyser
  ok=1
  printf 'TAV_SIM_PIDS=%q\n' "${pids[*]}"
  exit 0
fi

ini="$data/Tavorine.ini"
refuse_foreign_link "$ini"
refuse_foreign_link "$data/TrayFiles"
mkdir -p "$data/TrayFiles"

start_analyser
analyser=$data/COM1
start_sim sampler --link "$data/COM2" --model 46110
sampler=$data/COM2

# A carousel of 20 positions: the 11-byte header, then X, Y, Z as 32-bit
# little-endian numbers. Entry 0: the drawing's size (300 x 300) and the probe
# depth; then per position its angle (1/24000 turn, also the position text the
# 46.110 is sent), its distance from the centre and its pot radius.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
tray=$(fresh_beside "$data/TrayFiles/Sim.raa")
{
  printf '\x08Version1\x00\x00'
  printf "$(le32 300)$(le32 300)$(le32 140)"
  for i in $(seq 1 20); do printf "$(le32 $((600 + (i - 1) * 1200)))$(le32 120)$(le32 12)"; done
} >"$tray"
mv -f -T -- "$tray" "$data/TrayFiles/Sim.raa"

# Only what this set-up owns is written: the [Ports] section, and slot 1's
# set-up when the folder has none. Every other line of an existing Tavorine.ini
# (the last method, recent files, grid layouts, Auto On, the language, a slot
# set-up chosen with the Setup button) stays as it is. A link of the account's
# own (or the folder owner's) keeps leading where it did: its file is replaced.
target=$ini
[ -L "$ini" ] && target=$(readlink -f -- "$ini")
old=/dev/null
[ -f "$target" ] && old=$target
tmp=$(fresh_beside "$target")
{
  # The old [Ports] section is dropped; the rest is copied byte for byte.
  awk '
    /^\[[^]]*\]\r?$/ { header = $0; sub(/\r$/, "", header); skip = (tolower(header) == "[ports]") }
    !skip { print }
  ' "$old"
  if ! grep -qi '^\[Setup1\]' "$old"; then
    printf '[Setup1]\r\nInstrument=1\r\nInstrumentPort=1\r\nSampler=46.110\r\nSamplerPort=2\r\nDilutorPort=2\r\nTray=Sim\r\n'
    printf 'RacksInUse=0\r\nUseDilutor=0\r\n'
  fi
  printf '[Ports]\r\nCOM1=%s\r\nCOM2=%s\r\n' "$analyser" "$sampler"
} >"$tmp"
mv -f -T -- "$tmp" "$target"
ok=1
printf 'TAV_COM1=%q\n' "$analyser"
printf 'TAV_COM2=%q\n' "$sampler"
printf 'TAV_SIM_PIDS=%q\n' "${pids[*]}"
