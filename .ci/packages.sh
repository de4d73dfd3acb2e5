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

# fixed_layout COMMAND...: runs the command, and every process it starts,
# with the kernel's address space randomization off (setarch -R), where
# the system allows it; as it is otherwise. Every Wine command of the CI
# runs through it. Wine 8.0 now and then cannot start a Windows program:
# the new process finds the address of the page Windows keeps at
# 0x7ffe0000 taken ("failed to map the shared user data: c0000018", shown
# by WINEDEBUG=err+virtual) and ends before the program runs, so that
# `wine` ends with status 1, or the program that started it is told
# "Internal error". It comes from where the kernel puts a process's
# mappings: on this machine 8 of 14,300 runs of quorvet.exe, each of which
# starts two more programs, failed so with randomization, and none of
# 22,000 without.
fixed_layout() {
  local machine
  machine=$(uname -m)
  if setarch "$machine" -R true 2>/dev/null; then
    setarch "$machine" -R "$@"
  else
    echo "(address space randomization stays on: Wine may now and then fail to start a program)" >&2
    "$@"
  fi
}
