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
# Several accounts may share the data folder: where each file goes is decided
# once, at the start; nothing is written through a link there (each file is
# written new under a fresh name and renamed over its name, which replaces a
# link put there meanwhile instead of following it), and a link of another
# account than this one or the folder's owner in the place of "Tavorine.ini" or
# "TrayFiles" stops the set-up, as the program refuses it.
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

# The real place of a name, decided once and never looked up again: a link of
# this account or the folder's owner leads where it points now; another
# account's link stops the set-up; anything else is the name itself.
place_of() {
  [ -L "$1" ] || { printf '%s\n' "$1"; return 0; }
  refuse_foreign_link "$1"
  local before place
  before=$(stat -c %u:%i -- "$1")
  place=$(readlink -f -- "$1")
  # The same link still (a link is never changed in place, only replaced).
  if [ "$(stat -c %u:%i -- "$1" 2>/dev/null)" != "$before" ]; then
    refuse_foreign_link "$1"
    echo "\"$1\" was replaced while the simulated set-up looked at it; start again." >&2
    exit 1
  fi
  printf '%s\n' "$place"
}

# Puts stdin in place as file $2 of folder $1 (a place decided at the start). The
# folder is entered and checked to be that place (not a link put there since),
# the bytes go to a file made new under a fresh name (never opened if anything is
# there already; its mode is what a plain write gives), and the rename puts it
# over the name: a link found there is replaced, never followed. Nothing else's
# mode or bytes are touched.
put_file() (
  dir=$1
  name=$2
  cd -P -- "$dir"
  if [ "$(pwd -P)" != "$dir" ]; then
    echo "\"$dir\" was replaced while the simulated set-up ran (now \"$(pwd -P)\");" \
      "nothing is written there. Remove what took its place and start again." >&2
    exit 1
  fi
  tmp=$(mktemp -u ".$name.XXXXXXXXXX")
  set -o noclobber
  exec 4>"$tmp"
  cat >&4
  made=$(stat -L -c %d:%i /dev/fd/4)
  exec 4>&-
  mv -f -T -- "$tmp" "$name"
  if [ "$(stat -c %d:%i -- "$name")" != "$made" ]; then
    echo "\"$dir/$name\" was changed by someone else while the simulated set-up wrote it;" \
      "look at it before you start again." >&2
    exit 1
  fi
)

# Copies the plain file at path to stdout, read without following a link put
# there (nothing when there is none).
read_plain() {
  [ -e "$1" ] || [ -L "$1" ] || return 0
  dd if="$1" iflag=nofollow,nonblock status=none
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

# Where Tavorine.ini and the tray file go, decided once: an allowed link keeps
# leading where it does now; one planted later is replaced, not followed.
ini="$data/Tavorine.ini"
ini_place=$(place_of "$ini")
place_of "$data/TrayFiles" >/dev/null
mkdir -p "$data/TrayFiles"
trays=$(place_of "$data/TrayFiles")
# The old Tavorine.ini, read now into a copy of this account alone.
old=$logs/Tavorine.ini.old
if ! read_plain "$ini_place" >"$old"; then
  echo "\"$ini_place\" cannot be read as a plain file (a link or something else put there" \
    "meanwhile?); the simulated set-up does not start." >&2
  exit 1
fi

start_analyser
analyser=$data/COM1
start_sim sampler --link "$data/COM2" --model 46110
sampler=$data/COM2

# A carousel of 20 positions: the 11-byte header, then X, Y, Z as 32-bit
# little-endian numbers. Entry 0: the drawing's size (300 x 300) and the probe
# depth; then per position its angle (1/24000 turn, also the position text the
# 46.110 is sent), its distance from the centre and its pot radius.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
{
  printf '\x08Version1\x00\x00'
  printf "$(le32 300)$(le32 300)$(le32 140)"
  for i in $(seq 1 20); do printf "$(le32 $((600 + (i - 1) * 1200)))$(le32 120)$(le32 12)"; done
} | put_file "$trays" Sim.raa

# Only what this set-up owns is written: the [Ports] section, and slot 1's
# set-up when the folder has none. Every other line of an existing Tavorine.ini
# (the last method, recent files, grid layouts, Auto On, the language, a slot
# set-up chosen with the Setup button) stays as it is. A link of the account's
# own (or the folder owner's) keeps leading where it did: its file is replaced.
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
} | put_file "$(dirname -- "$ini_place")" "$(basename -- "$ini_place")"
ok=1
printf 'TAV_COM1=%q\n' "$analyser"
printf 'TAV_COM2=%q\n' "$sampler"
printf 'TAV_SIM_PIDS=%q\n' "${pids[*]}"
