#!/usr/bin/env bash
# Installs what is missing, builds optimised and starts the acquisition program.
# Its data folder is $TAV_DATA (default: data/ in this tree, git-ignored). When that
# folder's Tavorine.ini configures no analyser, or was written by the simulated
# set-up, the program runs on a simulated analyser and autosampler (the one
# slot 1's set-up names, else a 46.110).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
build=$root/build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -f frame/main.cpp ]; then
  data=${TAV_DATA:-$root/data}
  mkdir -p "$data"
  data=$(cd "$data" && pwd)
  ini=$data/Tavorine.ini
  if [ -f "$ini" ] && grep -q '^\[Setup1\]' "$ini" && ! grep -q '^\[Ports\]' "$ini"; then
    # Configured instruments on the real ports.
    cmake --build "$build" --target Tavorine -j "$(nproc)"
    cd "$data"
    exec "$build/Tavorine" "$@"
  fi
  cmake --build "$build" --target devsim Tavorine -j "$(nproc)"
  # The simulators end with the program; "unplug" and "plug" typed here take the
  # analyser away and back meanwhile.
  exec bash scripts/simulated-run.sh "$data" "$build/tests/devsim" "$build/Tavorine" "$@"
fi
# Without the acquisition program's sources: serve the simulated analyser so the
# drivers can be tried by hand on the pseudo-terminal it prints.
cmake --build "$build" --target devsim -j "$(nproc)"
echo "The acquisition program is not part of this tree; serving a simulated analyser instead." >&2
exec "$build/tests/devsim" "${@:-analyser}"
