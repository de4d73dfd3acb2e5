#!/usr/bin/env bash
# Installs the Debian (or Ubuntu) packages that a purpose needs, those of
# them that are not installed yet, and says which. Runs apt-get directly
# as root and through sudo otherwise.
#
#   scripts/install-packages.sh PURPOSE...
#   scripts/install-packages.sh --list PURPOSE...   only prints the packages
#
# Purposes:
#   build      the compiler, CMake and fast_float: enough to build quorvet
#   test       adds GoogleTest, MPFR and Python: every test of ctest
#   sanitize   the same as test
#   coverage   adds gcovr                                   (.ci/coverage.sh)
#   fuzz       Clang and its libFuzzer runtime              (.ci/fuzz.sh)
#   flags      adds Clang: the builds with unsafe math flags (.ci/flags.sh)
#   bench      adds Google Benchmark and Python: the benchmarks (bench/run.sh)
#   platforms  Clang with libc++, the Linux cross compilers, qemu
#              (.ci/platforms.sh)
#   windows-program  MinGW-w64: the Windows program and its zip (preset
#              windows-program)
#   msi        adds wixl, msitools and Python: its installer (scripts/msi.py)
#   windows    both MinGW-w64, the tests' packages, 64- and 32-bit Wine,
#              wixl and msitools, icoutils for the version resource
#              (.ci/windows.sh)
#   release    debian/control's build dependencies, the cross compilers, the
#              other architectures' libraries, wixl and msitools, emscripten
#              (scripts/release.sh)
#   package    adds lintian, hardening-check, man, diffoscope, mmdebstrap,
#              autopkgtest, qemu and Wine               (.ci/package.sh)
#   editors    vim, nano, tmux, Wine and a virtual display  (.ci/editors.sh)
#   web        adds emscripten, Node.js, Chromium and Selenium (.ci/web.sh)
#   fresh      mmdebstrap, for the fresh-machine check      (.ci/fresh-machine.sh)
#   lint       shellcheck, for the shell scripts            (.ci/shellcheck.sh)
#
# Sourced (by .ci/packages.sh), it only defines packages_for,
# debian_build_depends, install_missing and install_packages.

# The one list: the packages of each purpose.
packages_for() {
  local purpose
  for purpose in "$@"; do
    case $purpose in
      build) echo g++ make cmake libfast-float-dev ;;
      test | sanitize)
        packages_for build
        # util-linux: setpriv, with which the tests run as another user.
        echo libgtest-dev libmpfr-dev python3 util-linux ;;
      coverage) packages_for test; echo gcovr ;;
      bench) packages_for build; echo libbenchmark-dev python3 ;;
      fuzz) echo clang libclang-rt-14-dev cmake make libfast-float-dev ;;
      flags) packages_for test; echo clang ;;
      platforms)
        packages_for test
        echo googletest clang libc++-dev libc++abi-dev g++-aarch64-linux-gnu qemu-user \
          g++-i686-linux-gnu ;;
      windows-program) packages_for build; echo g++-mingw-w64-x86-64-posix ;;
      msi) packages_for windows-program; echo python3 wixl msitools ;;
      windows)
        # wine32:i386 runs the 32-bit programs; the i386 architecture is
        # added for it first.
        packages_for test msi
        echo googletest g++-mingw-w64-i686-posix wine wine64 wine32:i386 icoutils ;;
      release)
        # The Debian package's build dependencies, read from debian/control,
        # and cross-building's own packages (which Debian's crossbuild-essential
        # lists name), the MinGW-w64 compilers, and the arm64 and i386 runtime
        # libraries, against which the packages' dependencies are computed:
        # those need the two architectures added first (dpkg --add-architecture).
        debian_build_depends
        echo build-essential dpkg-dev git python3 crossbuild-essential-arm64 crossbuild-essential-i386 \
          g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libc6:arm64 libstdc++6:arm64 libgcc-s1:arm64 \
          libc6:i386 libstdc++6:i386 libgcc-s1:i386 emscripten wixl msitools ;;
      package)
        # hardening-check is devscripts'; the fresh roots are mmdebstrap's;
        # arm64 runs under qemu-user-static, through binfmt where the kernel
        # lets it.
        packages_for release
        echo lintian devscripts man-db groff-base bsdextrautils diffoscope-minimal mmdebstrap autopkgtest \
          qemu-user-static wine wine64 ;;
      editors)
        packages_for build
        echo python3 util-linux g++-mingw-w64-x86-64 tmux vim nano xvfb xdotool xclip imagemagick \
          wine wine64 ;;
      web)
        # The test build is the reference of the same-bytes check; emscripten
        # builds the page, Node.js runs its module in batch, Chromium driven
        # by Selenium loads the page.
        packages_for test
        echo emscripten nodejs chromium chromium-driver python3-selenium ;;
      fresh) echo mmdebstrap git ;;
      lint) echo shellcheck ;;
      *)
        echo "install-packages.sh: unknown purpose '$purpose' (build, test, sanitize, coverage, fuzz, flags, bench," \
          "platforms, windows-program, msi, windows, release, package, editors, web, fresh, lint)" >&2
        return 2 ;;
    esac
  done
}

# The packages of debian/control's Build-Depends, by name: versions,
# architecture lists and alternatives after the first left out, and
# debhelper-compat as the package that provides it.
debian_build_depends() {
  local control
  control=$(dirname "${BASH_SOURCE[0]}")/../debian/control
  awk '/^Build-Depends:/ { inside = 1; sub(/^Build-Depends:/, "") }
       inside && /^[^ \t]/ && !/^Build-Depends:/ { inside = 0 }
       inside { print }' "$control" | tr ',' '\n' |
    sed 's/|.*//; s/[[(<].*//; s/^[[:space:]]*//; s/[[:space:]]*$//; s/^debhelper-compat$/debhelper/; /^$/d' |
    tr '\n' ' '
  echo
}

# Installs those of the named packages that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
      # Each package once, whichever purposes named it.
      [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "install-packages.sh: every package needed is installed"
    return 0
  fi
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "install-packages.sh: to install ${missing[*]}, run this as root or install sudo" >&2
      return 1
    fi
    as_root=(sudo)
  fi
  # A package of another architecture (wine32:i386) needs that
  # architecture added to dpkg before apt-get update reads its lists.
  local arch
  for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^.*:\([a-z0-9]*\)$/\1/p' | sort -u); do
    if [ "$arch" != "$(dpkg --print-architecture)" ] &&
      ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      echo "install-packages.sh: adding the $arch architecture"
      "${as_root[@]}" dpkg --add-architecture "$arch"
    fi
  done
  echo "install-packages.sh: installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q "${missing[@]}"
}

# Installs those of the purposes' packages that are missing. Every purpose
# is checked before anything is installed.
install_packages() {
  local wanted
  wanted=$(packages_for "$@")
  # shellcheck disable=SC2086 # one word a package
  install_missing $wanted
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ $# -eq 0 ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2
    exit 2
  fi
  if [ "$1" = --list ]; then
    shift
    packages_for "$@" | tr ' ' '\n' | awk 'NF && !seen[$0]++'
    exit 0
  fi
  install_packages "$@"
fi
