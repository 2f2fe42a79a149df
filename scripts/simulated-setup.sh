#!/usr/bin/env bash
# Simulated instruments for a data folder that configures none: starts devsim
# with an analyser and a 46.110 autosampler on pseudo-terminals and writes into
# "Tavorine.ini" the pseudo-terminals under [Ports] and, when the file has no
# [Setup1], slot 1's set-up (analyser on COM1, sampler on COM2, tray "Sim");
# every other key of the file is kept. Also the tray file "TrayFiles/Sim.raa".
#
#   scripts/simulated-setup.sh <data folder> <devsim program> [analyser model]
#
# Prints TAV_COM1=<path> and TAV_COM2=<path> (for the environment) and writes
# the simulators' process ids to <data folder>/devsim.pids; stop them with
# kill $(cat <data folder>/devsim.pids).
set -euo pipefail
data=${1:?data folder}
devsim=${2:?devsim program}
model=${3:-brandolin}
mkdir -p "$data/TrayFiles"
: >"$data/devsim.pids"

# Starts one simulator; sets $path to the pseudo-terminal it serves.
start_sim() {
  local out
  out="$data/devsim.$1.out"
  "$devsim" "$@" >"$out" 2>&1 &
  echo $! >>"$data/devsim.pids"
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
# device plugged in again keeps its name.
# A baseline of 5.0 and a peak of 100.0 while the sample valve is open.
start_sim analyser --link "$data/COM1" --model "$model" --firmware 70 --signal 0032 --sample-signal 03E8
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
} >"$data/TrayFiles/Sim.raa"

# Only what this set-up owns is written: the [Ports] section, and slot 1's
# set-up when the folder has none. Every other line of an existing Tavorine.ini
# (the last method, recent files, grid layouts, Auto On, the language, a slot
# set-up chosen with the Setup button) stays as it is.
ini="$data/Tavorine.ini"
tmp="$ini.tmp"
[ -f "$ini" ] || : >"$ini"
{
  # The old [Ports] section is dropped; the rest is copied byte for byte.
  awk '
    /^\[[^]]*\]\r?$/ { header = $0; sub(/\r$/, "", header); skip = (tolower(header) == "[ports]") }
    !skip { print }
  ' "$ini"
  if ! grep -qi '^\[Setup1\]' "$ini"; then
    printf '[Setup1]\r\nInstrument=1\r\nInstrumentPort=1\r\nSampler=46.110\r\nSamplerPort=2\r\nDilutorPort=2\r\nTray=Sim\r\n'
    printf 'RacksInUse=0\r\nUseDilutor=0\r\n'
  fi
  printf '[Ports]\r\nCOM1=%s\r\nCOM2=%s\r\n' "$analyser" "$sampler"
} >"$tmp"
mv "$tmp" "$ini"
echo "TAV_COM1=$analyser"
echo "TAV_COM2=$sampler"
