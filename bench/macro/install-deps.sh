#!/usr/bin/env bash
# Installs what the macro benchmark's peer and scripts need, if missing:
# numpy and scipy for Debian's /usr/bin/python3.
set -euo pipefail
packages=(python3 python3-numpy python3-scipy)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
