#!/usr/bin/env bash
# Sets up, builds and starts the workstation from its program folder.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$ROOT/scripts/setup.sh"
cd "$ROOT/build/bin"
exec ./kelvora
