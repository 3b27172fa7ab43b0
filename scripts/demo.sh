#!/usr/bin/env bash
# Installs what is missing, builds the native preset and runs the demo on the bundled sample:
# every effect applied, results and a gallery written to demo-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
./build/native/bin/rawfx demo "${1:-demo-out}"
