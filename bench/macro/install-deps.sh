#!/usr/bin/env bash
# Installs what the macro benchmark needs besides the build, if missing:
# numpy and scipy for Debian's /usr/bin/python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/../../scripts/install-deps.sh" python3 python3-numpy python3-scipy
