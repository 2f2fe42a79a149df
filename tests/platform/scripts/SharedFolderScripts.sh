#!/usr/bin/env bash
# The run command's scripts on a data folder shared by two accounts A and B (a
# group folder of mode 2775): B's links in the folder never lead A's run to write
# into A's private files, and A's run ends only the simulators it started.
#
#   SharedFolderScripts.sh <devsim program> <scripts folder>
#
# Needs root to make the accounts and act as each; exits 77 (skipped) otherwise.
set -euo pipefail
devsim=$(readlink -f -- "${1:?devsim program}")
scripts=$(readlink -f -- "${2:?scripts folder}")
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! command -v useradd >/dev/null; then
  echo "needs root, setpriv and useradd to make two accounts and act as each; skipped"
  exit 77
fi

# Accounts of this run alone (another run on this machine makes its own), removed
# with their group when the test ends, however it ends. One test program at a
# time changes the account files.
tag=$$$(od -An -N2 -tx2 /dev/urandom | tr -d ' ')
group=tavsf$tag
user_a=tavsf${tag}a
user_b=tavsf${tag}b
base=""
bystander=""
planter=""
made=() # what this run made: "user NAME" or "group NAME"
cleanup() {
  [ -n "$planter" ] && kill "$planter" 2>/dev/null || true
  [ -n "$bystander" ] && kill "$bystander" 2>/dev/null || true
  local item
  for item in "${made[@]}"; do
    [ "${item%% *}" = user ] && pkill -KILL -u "${item#* }" 2>/dev/null || true
  done
  [ -n "$base" ] && rm -rf "$base"
  [ ${#made[@]} -gt 0 ] || return 0
  exec 9>/tmp/tav-test-accounts.lock
  flock 9
  for item in "${made[@]}"; do
    [ "${item%% *}" = user ] && { userdel "${item#* }" 2>/dev/null || userdel -f "${item#* }" || true; }
  done
  for item in "${made[@]}"; do
    [ "${item%% *}" = group ] && { groupdel "${item#* }" || true; }
  done
  flock -u 9
}
trap cleanup EXIT
exec 9>/tmp/tav-test-accounts.lock
flock 9
if groupadd "$group"; then
  made+=("group $group")
  for u in "$user_a" "$user_b"; do
    useradd -M -N -g "$group" -s /usr/sbin/nologin "$u" && made+=("user $u")
  done
fi
flock -u 9
exec 9>&-
if [ ${#made[@]} != 3 ]; then
  echo "the accounts of this run cannot be made (groupadd/useradd failed); skipped"
  exit 77
fi

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
as_a() { setpriv --reuid="$user_a" --regid="$group" --clear-groups -- "$@"; }
as_b() { setpriv --reuid="$user_b" --regid="$group" --clear-groups -- "$@"; }
# Waits for a condition (a command) to hold, up to two minutes.
wait_for() {
  local deadline=$((SECONDS + 120))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
# Running simulators of A's (one that ended and waits to be reaped does not count).
simulators_of_a() { ps -u "$user_a" -o stat=,comm= | awk '$2 == "devsim" && $1 !~ /^Z/' | wc -l; }
count_is() { [ "$(simulators_of_a)" = "$1" ]; }

base=$(mktemp -d)
chmod 755 "$base"

# A fresh shared folder, A's private folder with a file per link B plants, and
# B's links (each named by the scripts, pointing into A's private folder).
setup() {
  rm -rf "$base/data" "$base/home-a"
  mkdir -p "$base/home-a/private" "$base/data"
  chown -R "$user_a:$group" "$base/home-a"
  chmod 700 "$base/home-a/private"
  chgrp "$group" "$base/data"
  chmod 2775 "$base/data"
  local name private
  for name in "$@"; do
    if [ "$name" = TrayFiles ]; then
      private=$base/home-a/private # B's link in place of a folder: to A's private folder
    else
      private=$base/home-a/private/${name//\//_}
      printf 'private notes of A (%s)\n' "$name" >"$private"
      chown "$user_a:$group" "$private"
      chmod 600 "$private"
    fi
    if [ "${name%%/*}" != "$name" ] && [ ! -d "$base/data/${name%%/*}" ]; then
      mkdir "$base/data/${name%%/*}"
      chgrp "$group" "$base/data/${name%%/*}"
      chmod 2775 "$base/data/${name%%/*}"
    fi
    ln -s "$private" "$base/data/$name"
    chown -h "$user_b:$group" "$base/data/$name"
  done
}
private_sums() { (cd "$base/home-a/private" && sha256sum -- * 2>/dev/null || true); }
# Names, modes, owners and bytes of A's private folder.
private_state() { (cd "$base/home-a/private" && stat -c '%n %a %U' -- . * 2>/dev/null && private_sums); }

# 1. The set-up with B's links in the place of what it writes: they are replaced or
#    left alone, never written through; Tavorine.ini is A's own file afterwards.
setup devsim.pids Tavorine.ini.tmp devsim.analyser.out devsim.sampler.out TrayFiles/Sim.raa TrayFiles/Sim.rla \
  TrayFiles/Sim.cet TrayFiles/Sim.aim COM1.new.1
before=$(private_sums)
if out=$(cd "$base" && as_a bash "$scripts/simulated-setup.sh" "$base/data" "$devsim" 2>&1); then
  eval "$(grep '^TAV_SIM_PIDS=' <<<"$out")"
  # shellcheck disable=SC2086
  [ -n "${TAV_SIM_PIDS:-}" ] && kill $TAV_SIM_PIDS
  [ "$(stat -c %U "$base/data/Tavorine.ini")" = "$user_a" ] && [ ! -L "$base/data/Tavorine.ini" ] ||
    fail "set-up: Tavorine.ini is not A's own file"
  grep -q '^\[Ports\]' "$base/data/Tavorine.ini" || fail "set-up: no [Ports] written"
else
  fail "set-up with B's links failed: $out"
fi
[ "$(private_sums)" = "$before" ] || fail "set-up wrote into A's private files"
wait_for count_is 0 || fail "set-up: simulators left running"

# 2. B's link in the place of Tavorine.ini (or of TrayFiles): refused by name,
#    nothing started, nothing of A's read into the shared folder.
for planted in Tavorine.ini TrayFiles; do
  setup "$planted"
  before=$(private_sums)
  if out=$(cd "$base" && as_a bash "$scripts/simulated-setup.sh" "$base/data" "$devsim" 2>&1); then
    fail "set-up followed B's $planted link"
  elif ! grep -q "\"$base/data/$planted\" is a link of the account \"$user_b\"" <<<"$out"; then
    fail "refusal of B's $planted link does not name it and its owner: $out"
  fi
  [ "$(private_sums)" = "$before" ] || fail "B's $planted link changed A's private files"
  [ "$(simulators_of_a)" = 0 ] || fail "a refused set-up left simulators running"
done

# 3. B races the set-up: with nothing in its way at the start, B puts a link into
#    A's private folder where the set-up is about to write, once "TrayFiles"
#    appears (the set-up is then under way) or over and over for the whole run.
#    A's private file keeps its bytes and its mode 0600 (and nothing new appears
#    in A's folder); the set-up either ends with Tavorine.ini as A's own file or
#    stops with a message, leaving no simulator running.
# (Each runs as B in the data folder: $0 is A's private file, $1 the stop sign.)
races=(
  "Tavorine.ini once TrayFiles appears|until [ -d TrayFiles ] || [ -e \"\$1\" ]; do :; done; ln -s \"\$0\" Tavorine.ini"
  "Tavorine.ini over and over|until [ -e \"\$1\" ]; do ln -sfn \"\$0\" Tavorine.ini 2>/dev/null; done"
  "TrayFiles swapped once it appears|until [ -e \"\$1\" ] || { [ -d TrayFiles ] && rmdir TrayFiles 2>/dev/null; }; do :; done; ln -s \"\${0%/*}\" TrayFiles"
)
for race in "${races[@]}"; do
  name=${race%%|*}
  setup
  printf 'private notes of A (race)\n' >"$base/home-a/private/race.ini"
  chown "$user_a:$group" "$base/home-a/private/race.ini"
  chmod 600 "$base/home-a/private/race.ini"
  before=$(private_state)
  rm -f "$base/race-stop"
  (cd "$base/data" && exec setpriv --reuid="$user_b" --regid="$group" --clear-groups -- \
    bash -c "${race#*|}" "$base/home-a/private/race.ini" "$base/race-stop") &
  planter=$!
  status=0
  out=$(cd "$base" && as_a bash "$scripts/simulated-setup.sh" "$base/data" "$devsim" 2>&1) || status=$?
  touch "$base/race-stop"
  wait "$planter" 2>/dev/null || true
  planter=""
  eval "$(grep '^TAV_SIM_PIDS=' <<<"$out" || true)"
  # shellcheck disable=SC2086
  [ $status = 0 ] && [ -n "${TAV_SIM_PIDS:-}" ] && kill $TAV_SIM_PIDS
  TAV_SIM_PIDS=""
  [ "$(private_state)" = "$before" ] || fail "race ($name): A's private folder changed: $(private_state)"
  if [ $status = 0 ]; then
    [ ! -e "$base/data/Tavorine.ini" ] || [ -L "$base/data/Tavorine.ini" ] ||
      [ "$(stat -c %U "$base/data/Tavorine.ini")" = "$user_a" ] || fail "race ($name): Tavorine.ini is not A's"
  elif ! grep -q "\"$base/data/" <<<"$out"; then
    fail "race ($name): the set-up stopped without naming what it met: $out"
  fi
  wait_for count_is 0 || fail "race ($name): simulators left running"
done

# 4. The run: B lists an unrelated process of A's in devsim.pids; A's run ends its
#    own simulators only, and "unplug" / "plug" typed to it end and restart the
#    analyser's simulator.
setup devsim.pids Tavorine.ini.tmp
rm "$base/data/devsim.pids"
setpriv --reuid="$user_a" --regid="$group" --clear-groups -- sleep 600 &
bystander=$!
echo "$bystander" >"$base/data/devsim.pids"
chown -h "$user_b:$group" "$base/data/devsim.pids"
before=$(private_sums)
mkfifo "$base/commands"
stop=$base/stop
(cd "$base" && as_a bash "$scripts/simulated-run.sh" "$base/data" "$devsim" \
  bash -c 'while [ ! -e "$0" ]; do sleep 0.1; done' "$stop" <"$base/commands" >"$base/run.log" 2>&1) &
run=$!
exec 8>"$base/commands"
wait_for count_is 2 || fail "run: the simulators did not start ($(cat "$base/run.log"))"
first=$(stat -c %i "$base/data/COM1") # the terminal's number may come again: the link is new
echo unplug >&8
wait_for count_is 1 || fail "run: unplug left the analyser's simulator running"
echo plug >&8
wait_for count_is 2 || fail "run: plug did not start the analyser's simulator again"
com1_moved() { [ "$(stat -c %i "$base/data/COM1")" != "$first" ]; }
wait_for com1_moved || fail "run: COM1 was not made again by the new simulator"
touch "$stop"
status=0
wait "$run" || status=$?
exec 8>&-
[ $status = 0 ] || fail "run ended with $status: $(cat "$base/run.log")"
wait_for count_is 0 || fail "run: simulators left running after the program ended"
kill -0 "$bystander" 2>/dev/null || fail "run killed the process B listed in devsim.pids"
[ "$(private_sums)" = "$before" ] || fail "run wrote into A's private files"

if [ $failures -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all cases passed"
