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

# The accounts the C++ tests use too; one test program makes them at a time.
exec 9>/tmp/tav-test-accounts.lock
flock 9
getent group tavlinks >/dev/null || groupadd -f tavlinks
for u in tavlinka tavlinkb; do
  id "$u" >/dev/null 2>&1 || useradd -M -N -g tavlinks -s /usr/sbin/nologin "$u"
done
flock -u 9

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
as_a() { setpriv --reuid=tavlinka --regid=tavlinks --clear-groups -- "$@"; }
# Waits for a condition (a command) to hold, up to two minutes.
wait_for() {
  local deadline=$((SECONDS + 120))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
# Running simulators of A's (one that ended and waits to be reaped does not count).
simulators_of_a() { ps -u tavlinka -o stat=,comm= | awk '$2 == "devsim" && $1 !~ /^Z/' | wc -l; }
count_is() { [ "$(simulators_of_a)" = "$1" ]; }

base=$(mktemp -d)
chmod 755 "$base"
bystander=""
cleanup() {
  [ -n "$bystander" ] && kill "$bystander" 2>/dev/null || true
  pkill -u tavlinka -x devsim 2>/dev/null || true
  rm -rf "$base"
}
trap cleanup EXIT

# A fresh shared folder, A's private folder with a file per link B plants, and
# B's links (each named by the scripts, pointing into A's private folder).
setup() {
  rm -rf "$base/data" "$base/home-a"
  mkdir -p "$base/home-a/private" "$base/data"
  chown -R tavlinka:tavlinks "$base/home-a"
  chmod 700 "$base/home-a/private"
  chgrp tavlinks "$base/data"
  chmod 2775 "$base/data"
  local name private
  for name in "$@"; do
    if [ "$name" = TrayFiles ]; then
      private=$base/home-a/private # B's link in place of a folder: to A's private folder
    else
      private=$base/home-a/private/${name//\//_}
      printf 'private notes of A (%s)\n' "$name" >"$private"
      chown tavlinka:tavlinks "$private"
      chmod 600 "$private"
    fi
    if [ "${name%%/*}" != "$name" ] && [ ! -d "$base/data/${name%%/*}" ]; then
      mkdir "$base/data/${name%%/*}"
      chgrp tavlinks "$base/data/${name%%/*}"
      chmod 2775 "$base/data/${name%%/*}"
    fi
    ln -s "$private" "$base/data/$name"
    chown -h tavlinkb:tavlinks "$base/data/$name"
  done
}
private_sums() { (cd "$base/home-a/private" && sha256sum -- * 2>/dev/null || true); }

# 1. The set-up with B's links in the place of what it writes: they are replaced or
#    left alone, never written through; Tavorine.ini is A's own file afterwards.
setup devsim.pids Tavorine.ini.tmp devsim.analyser.out devsim.sampler.out TrayFiles/Sim.raa COM1.new.1
before=$(private_sums)
if out=$(cd "$base" && as_a bash "$scripts/simulated-setup.sh" "$base/data" "$devsim" 2>&1); then
  eval "$(grep '^TAV_SIM_PIDS=' <<<"$out")"
  # shellcheck disable=SC2086
  [ -n "${TAV_SIM_PIDS:-}" ] && kill $TAV_SIM_PIDS
  [ "$(stat -c %U "$base/data/Tavorine.ini")" = tavlinka ] && [ ! -L "$base/data/Tavorine.ini" ] ||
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
  elif ! grep -q "\"$base/data/$planted\" is a link of the account \"tavlinkb\"" <<<"$out"; then
    fail "refusal of B's $planted link does not name it and its owner: $out"
  fi
  [ "$(private_sums)" = "$before" ] || fail "B's $planted link changed A's private files"
  [ "$(simulators_of_a)" = 0 ] || fail "a refused set-up left simulators running"
done

# 3. The run: B lists an unrelated process of A's in devsim.pids; A's run ends its
#    own simulators only, and "unplug" / "plug" typed to it end and restart the
#    analyser's simulator.
setup devsim.pids Tavorine.ini.tmp
rm "$base/data/devsim.pids"
setpriv --reuid=tavlinka --regid=tavlinks --clear-groups -- sleep 600 &
bystander=$!
echo "$bystander" >"$base/data/devsim.pids"
chown -h tavlinkb:tavlinks "$base/data/devsim.pids"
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
