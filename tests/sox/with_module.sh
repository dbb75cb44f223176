#!/bin/sh
# with_module.sh MODULE COMMAND...: runs COMMAND where SoX finds MODULE
# beside its own modules, without touching the system's module folder: in a
# mount namespace of the command's own (needs root), a folder of links to
# them and to MODULE is mounted over it. The links point into a second view
# of the system folder, since the folder's own path then shows the links.
set -eu
module=$(readlink -f "$1")
shift
# The namespace's mounts stay its own once its root is made private, which a
# chroot's root, not a mount point, refuses: there SoX cannot be shown the
# module without touching the system's folder, and the test is skipped.
if refused=$(unshare -m true 2>&1); [ -n "$refused" ] && [ -z "${refused##*root filesystem propagation*}" ]; then
  echo "with_module.sh: $refused (a chroot?): skipped, the system's SoX folder left alone" >&2
  exit 77
fi
system_folder=/usr/lib/x86_64-linux-gnu/sox
links=$(mktemp -d)
trap 'rm -rf "$links"' EXIT
mkdir "$links/system"
for file in "$system_folder"/*.so; do
  name=$(basename "$file")
  [ "$name" = libsox_fmt_opxdec.so ] || ln -s "$links/system/$name" "$links/$name"
done
ln -s "$module" "$links/libsox_fmt_opxdec.so"
# shellcheck disable=SC2016
unshare -m sh -c 'mount --bind "$1" "$0/system" && mount --bind "$0" "$1" && shift && exec "$@"' \
  "$links" "$system_folder" "$@"
