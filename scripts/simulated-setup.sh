#!/usr/bin/env bash
# Simulated instruments for a data folder that configures none: starts devsim
# with an analyser and an autosampler on pseudo-terminals and writes into
# "Tavorine.ini" the pseudo-terminals under [Ports] and, when the file has no
# [Setup1], slot 1's set-up (analyser on COM1, a 46.110 on COM2, tray "Sim");
# every other key of the file is kept. The sampler simulated is the one slot 1's
# set-up names (a 46.110 when it names none or one devsim does not know), so a
# sampler chosen with the Setup button is served at the next start. Also the
# tray files "TrayFiles/Sim.raa", ".rla", ".cet" and ".aim", one for each kind
# of sampler.
#
#   scripts/simulated-setup.sh <data folder> <devsim program> [analyser model]
#   scripts/simulated-setup.sh --analyser <data folder> <devsim program> [analyser model]
#
# Prints (for eval) TAV_COM1=<path>, TAV_COM2=<path>, TAV_SAMPLER=<the sampler as
# the set-up names it, "46.440"> and TAV_SIM_PIDS="<analyser pid> <sampler pid>":
# the caller keeps those ids and ends the simulators by them.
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
# With a sampler of the 46.440 series, the sample at tray position 10 reads five
# times as high (a peak of 480.0), and what the dilutor dilutes from it reads
# as diluted: the sampler's simulator writes what the liquid under the probe
# reads into "$data/COM2.strength", the analyser's reads it there (none: 1).
strength=$data/COM2.strength
start_analyser() {
  start_sim analyser --link "$data/COM1" --model "$model" --firmware 70 --signal 0032 --sample-signal 03E8 \
    --strength-file "$strength"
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

# The value of Sampler= in slot 1's set-up as the program reads it: the first
# [Setup1] and its first such key, both in any case, blanks around trimmed;
# lines end in CR, LF or both. Empty when there is none.
setup_sampler() {
  tr '\r\t\v\f\032' '\n    ' <"$old" | LC_ALL=C awk '
    NR == 1 && index($0, "\357\273\277") == 1 { $0 = substr($0, 4) }
    { sub(/^ +/, "") }
    /^\[/ {
      end = 0
      for (i = length($0); i > 1; i--) if (substr($0, i, 1) == "]") { end = i; break }
      if (end == 0) next
      if (inside) exit
      name = substr($0, 2, end - 2)
      gsub(/^ +| +$/, "", name)
      inside = tolower(name) == "setup1"
      next
    }
    inside && !/^;/ && (eq = index($0, "=")) > 1 {
      key = substr($0, 1, eq - 1)
      sub(/ +$/, "", key)
      if (tolower(key) != "sampler") next
      value = substr($0, eq + 1)
      gsub(/^ +| +$/, "", value)
      print value
      exit
    }
  '
}

# The sampler to simulate: the one the set-up names, as devsim calls it.
sampler_name=$(setup_sampler)
case $sampler_name in
  46.110 | 46.220 | 46.330 | 46.440 | 46.450 | 46.460) sampler_model=${sampler_name/./} ;;
  *)
    if [ "${sampler_name^^}" = CETAC ]; then
      sampler_name=CETAC
      sampler_model=cetac
    else
      sampler_name=46.110
      sampler_model=46110
    fi
    ;;
esac

# What an earlier set-up's sampler wrote is no reading of this one's.
rm -f -- "$strength" 2>/dev/null || true
start_analyser
analyser=$data/COM1
# Position 10 in either layout of the 46.440 series: the tray file's (below)
# and the racks' (rack 1, tube 4).
strong=()
case $sampler_model in
  46440 | 46450 | 46460) strong=(--strong 'move_xy(50,116)=5' --strong 'move_sample(1,4)=5' --strength-file "$strength") ;;
esac
start_sim sampler --link "$data/COM2" --model "$sampler_model" "${strong[@]}"
sampler=$data/COM2

# Tray files: the 11-byte header, then records of X, Y, Z as 32-bit
# little-endian numbers. Record 0: the drawing's size and the probe depth; then
# per position where the sampler is sent and its pot radius.
tray=""
tray_records() {
  local v b
  for v; do
    printf -v b '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $(((v >> 8) & 255)) $(((v >> 16) & 255)) $(((v >> 24) & 255))
    tray+=$b
  done
}
put_tray() {
  printf '\x08Version1\x00\x00'"$tray" | put_file "$trays" "$1"
  tray=""
}

# 46.110 and 46.220: a carousel of 20 positions, drawn 300 x 300. Each
# position's angle (1/24000 turn, also the position text the 46.110 is sent),
# its distance from the centre and its pot radius.
tray_records 300 300 140
for ((i = 1; i <= 20; i++)); do tray_records $((600 + (i - 1) * 1200)) 120 12; done
put_tray Sim.raa

# 46.330: 40 pots, four to a row, in the stepper's x/y, clear of home (0/0),
# the wash (1287/0) and the gain pot (4000/1700); lowered to 10.
tray_records 130 271 10
for ((row = 0; row < 10; row++)); do
  for ((col = 0; col < 4; col++)); do tray_records $((1800 + row * 300)) $((300 + col * 400)) 25; done
done
put_tray Sim.rla

# CETAC without racks: ten standards, then four racks of 21 tubes, where its
# rack layouts put them ("ABS=" x-y-depth); probe depth 140.
tray_records 130 271 140
for ((i = 0; i < 10; i++)); do tray_records $((430 + i * 402)) 0 30; done
for ((rack = 0; rack < 4; rack++)); do
  for ((col = 0; col < 3; col++)); do
    for ((row = 6; row >= 0; row--)); do tray_records $((30 + rack * 1100 + col * 335)) $((2600 - row * 340)) 28; done
  done
done
put_tray Sim.cet

# The 46.440 series: the 46.440's racks "6,21,21,21,6" as a tray, positions
# 1 to 75 in the same order and places ("move_xy(" x,y): six standards (the
# first is its home, 9,55), three racks of 21 tubes, six standards more; probe
# depth 155.
tray_records 130 271 155
for ((i = 0; i < 6; i++)); do tray_records 9 $((55 + i * 32)) 30; done
for ((rack = 0; rack < 3; rack++)); do
  for ((col = 0; col < 3; col++)); do
    for ((row = 6; row >= 0; row--)); do tray_records $((50 + rack * 110 + col * 30)) $((20 + row * 32)) 30; done
  done
done
for ((i = 0; i < 6; i++)); do tray_records 370 $((30 + i * 32)) 30; done
put_tray Sim.aim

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
printf 'TAV_SAMPLER=%q\n' "$sampler_name"
printf 'TAV_SIM_PIDS=%q\n' "${pids[*]}"
