#!/usr/bin/env bash
# Installs what is missing, builds optimised and starts the acquisition program.
# Without configured instruments it talks to simulated ones.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/Tavorine "$@"
