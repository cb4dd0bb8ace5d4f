#!/usr/bin/env bash
# Tries the README's test command where nothing of the project's is
# installed yet: a minimal Debian 12 root made by debootstrap, a clean clone
# of a commit of this repository inside it, and `bash .ci/run` run there as
# root, the project's own scripts installing every package it needs. What a
# developer's machine may have beyond the project's list (a symbolizer, a
# locale, a font) is not there, as on a fresh system. Long: the packages,
# the full build and every test on this machine's cores; the time it took
# is printed at the end.
#
#   sudo bash scripts/try-fresh-root.sh [COMMIT] [ROOT_DIR]
#
#   COMMIT    what to clone and try (HEAD when none): committed work only
#   ROOT_DIR  where the root is made (/var/tmp/ped06300-fresh-root when
#             none); a root left there by an earlier try is made anew
# Needs root (debootstrap, chroot, mounts), debootstrap (scripts/
# install-deps.sh) and the Debian archive. Exits with .ci/run's status.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")
root=${2:-/var/tmp/ped06300-fresh-root}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" -eq 0 ] || { echo "try-fresh-root: run it as root (debootstrap, chroot, mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "try-fresh-root: debootstrap is missing: bash scripts/install-deps.sh" >&2; exit 2; }

# The file systems a running system gives its programs: the PostgreSQL
# tests need /dev/shm, the disk-full test mounts a small tmpfs itself.
mounts=(proc sys dev dev/pts dev/shm)
unmount() {
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        if mountpoint -q "$root/${mounts[i]}"; then umount -l "$root/${mounts[i]}" || true; fi
    done
}
trap unmount EXIT

unmount
rm -rf --one-file-system "$root"
echo "try-fresh-root: making a Debian 12 root in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 30 "$root.debootstrap.log" >&2; exit 1; }
# The archive as a fresh installation has it, with its updates.
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"

echo "try-fresh-root: a clean clone of $commit"
git clone --quiet --no-hardlinks --no-checkout "$repo" "$root/root/ped06300"
git -C "$root/root/ped06300" checkout --quiet --detach "$commit"

echo "try-fresh-root: bash .ci/run in the root (its output follows)"
start=$(date +%s)
status=0
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb bash -c 'cd /root/ped06300 && bash .ci/run' || status=$?
elapsed=$(($(date +%s) - start))
printf 'try-fresh-root: .ci/run ended with %d after %dm%02ds\n' "$status" $((elapsed / 60)) $((elapsed % 60))
exit "$status"
