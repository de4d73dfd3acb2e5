#!/usr/bin/env bash
# The README's Quick start on a new machine: makes a minimal Debian 12 with
# mmdebstrap (Debian's essential packages, apt and git, nothing else),
# clones this checkout's commit into it, and runs the Quick start's two
# commands there exactly as the README writes them, in a chroot with /proc
# and /dev: once as root, on the system as it was made (no sudo), and once
# as a user who has sudo, on a second copy. Both commands must succeed in
# both. Needs root.
#
# The new system reaches Debian's packages the way this machine does: its
# Debian sources, and the Acquire settings of its apt configuration
# (proxies, certificate and date checks), are handed to mmdebstrap. The
# packages downloaded for the first copy are offered to the second from
# apt's cache; each copy still decides on its own what it installs.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine.sh: needs root (mmdebstrap, chroot, mounts)" >&2
  exit 1
fi
. .ci/packages.sh
install_packages fresh

commit=$(git rev-parse HEAD)
bash .ci/quick-start.sh --check
first=$(bash .ci/quick-start.sh 1)
second=$(bash .ci/quick-start.sh 2)

work=$(mktemp -d /tmp/quorvet-fresh-XXXXXX)
finish() {
  local mounted
  # Innermost first; a lazy unmount for anything a test left busy.
  awk -v w="$work/" 'index($2, w) == 1 {print $2}' /proc/self/mounts | sort -r | while read -r mounted; do
    umount -R "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null || true
  done
  if awk -v w="$work/" 'index($2, w) == 1 {found = 1} END {exit !found}' /proc/self/mounts; then
    echo "fresh-machine.sh: left mounted below $work" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap finish EXIT

echo "== a minimal Debian 12 with git"
base="$work/base"
new_debian "$base" --include=git
mkdir -p "$work/cache"

# Runs `command` in the system at `root` as `user`, in `directory` below
# the home, with the environment of a new login: /proc and /dev bound,
# apt's downloads kept in the shared cache. Under bash -e -o pipefail: a
# failure of any part of the command fails it.
in_root() {
  local root=$1 user=$2 home=$3 directory=$4 command=$5
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount --bind "$work/cache" "$root/var/cache/apt/archives"
  local status=0
  chroot --userspec="$user:$user" "$root" /usr/bin/env -i -C "$home/$directory" \
    HOME="$home" USER="$user" LOGNAME="$user" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
    /bin/bash -e -o pipefail -c "$command" || status=$?
  umount "$root/var/cache/apt/archives"
  umount -R "$root/dev"
  umount "$root/proc"
  return "$status"
}

# A copy of the new system.
new_root() {
  local root=$1
  cp -a "$base" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # As an installed system names itself, so that sudo finds its host.
  printf '127.0.1.1\t%s\n' "$(hostname)" >>"$root/etc/hosts"
}

# The checkout's commit, cloned into the user's home.
clone_into() {
  local root=$1 home=$2 owner=$3
  git clone --quiet --no-checkout "$top" "$root$home/quorvet"
  git -C "$root$home/quorvet" checkout --quiet "$commit"
  chroot "$root" chown -R "$owner:$owner" "$home/quorvet"
}

# Each command as its own step, so that the first failure ends the check
# and names its command.
quick_start() {
  local root=$1 user=$2 home=$3 command started
  for command in "$first" "$second"; do
    echo "== as $user: $command"
    started=$SECONDS
    in_root "$root" "$user" "$home" quorvet "$command"
    echo "== as $user: done in $((SECONDS - started)) s"
  done
}

new_root "$work/as-root"
clone_into "$work/as-root" /root root
quick_start "$work/as-root" root /root
rm -rf --one-file-system "$work/as-root"

echo "== a user with sudo"
user_root="$work/as-user"
new_root "$user_root"
in_root "$user_root" root /root . "apt-get -q update"
in_root "$user_root" root /root . "DEBIAN_FRONTEND=noninteractive apt-get -q -y install sudo"
chroot "$user_root" useradd --create-home --shell /bin/bash builder
echo "builder ALL=(ALL) NOPASSWD: ALL" >"$user_root/etc/sudoers.d/builder"
chmod 0440 "$user_root/etc/sudoers.d/builder"
clone_into "$user_root" /home/builder builder
quick_start "$user_root" builder /home/builder
