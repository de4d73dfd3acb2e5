# shellcheck shell=bash
# Sourced by the CI scripts. The packages each purpose needs are listed
# once, in scripts/install-packages.sh, which also installs them:
#   install_packages PURPOSE...   the packages of those purposes
#   install_missing PACKAGE...    those of the named packages that are missing
# shellcheck source=scripts/install-packages.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/install-packages.sh"

# new_debian DEST [OPTION...]: a minimal Debian 12 at DEST (a folder or a
# tarball) made by mmdebstrap with the OPTIONs, from this machine's apt
# sources and its apt settings for downloading (proxies and the like).
new_debian() {
  local dest=$1 sources=http://deb.debian.org/debian f
  shift
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sources=/etc/apt/sources.list.d/debian.sources
  fi
  local options=()
  for f in /etc/apt/apt.conf.d/*; do
    if [ -f "$f" ] && grep -q '^[[:space:]]*Acquire' "$f"; then options+=(--aptopt="$f"); fi
  done
  mmdebstrap --variant=minbase --quiet "${options[@]}" "$@" bookworm "$dest" "$sources"
}


# build_reference: the x86-64 GCC build (the default preset) of the program
# and of quorvet_batch, whose bytes the other builds are compared with
# (tests/sameBytes/compare.py build/default ...).
build_reference() {
  cmake --preset default >/dev/null
  cmake --build --preset default --target quorvet quorvet_batch -j "$(nproc)"
}
