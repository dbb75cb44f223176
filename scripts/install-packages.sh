#!/usr/bin/env bash
# install-packages.sh PACKAGE...: installs, on a Debian machine, those of the
# given packages that are missing (PACKAGE:i386 adds the i386 architecture
# first). Needs root (or sudo) only when something is missing. The one place
# that calls apt-get, so that every script installs the same way.
set -euo pipefail

missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
# sudo resets the environment, so the front end goes through env.
as_root=(env DEBIAN_FRONTEND=noninteractive)
[ "$(id -u)" -eq 0 ] || as_root=(sudo "${as_root[@]}")
case " ${missing[*]} " in *":i386 "*)
  dpkg --print-foreign-architectures | grep -qx i386 || "${as_root[@]}" dpkg --add-architecture i386 ;;
esac
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
