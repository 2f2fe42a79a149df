#!/usr/bin/env bash
# Installs what is missing, builds optimised and starts the acquisition program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -f frame/main.cpp ]; then
  cmake --build "$build" --target Tavorine -j "$(nproc)"
  exec "$build/Tavorine" "$@"
fi
# Without the acquisition program's sources: serve the simulated analyser so the
# drivers can be tried by hand on the pseudo-terminal it prints.
cmake --build "$build" --target devsim -j "$(nproc)"
echo "The acquisition program is not part of this tree; serving a simulated analyser instead." >&2
exec "$build/tests/devsim" "${@:-analyser}"
