#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

jobs=$(nproc 2>/dev/null || echo 2)
# Editor tests need a display; everything else runs headless.
xvfb-run -a ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
