#!/usr/bin/env bash
# Installation and releases. Checks the man page, installs a Release build
# with `cmake --install` and runs the installed program on the example.
# Then builds the release (scripts/release.sh) twice and compares the two
# byte for byte (diffoscope explains any difference): the second build runs
# as a user made for it, from its own clone, with a git configuration that
# sets core.autocrlf=true and tar.umask, and another HOME, shell, folder,
# umask, locale, time zone and job count. Then each artifact is checked:
# - lintian on the source package and on each build's .changes (its
#   packages): no error, no warning but initial-upload-closes-no-bugs;
# - each program's hardening (hardening-check, and readelf for NX);
# - each Debian package's contents, and the libraries its program loads
#   against its Depends;
# - each Debian package installed with apt into a new Debian 12 root
#   (mmdebstrap; one base, copied for each), the example run there to the
#   golden report (arm64 under qemu-user-static, through binfmt where the
#   kernel allows it, otherwise by naming qemu), then removed and purged,
#   with nothing of it left;
# - autopkgtest of the amd64 package, in such a root (chroot runner);
# - every zip's contents, and its program under Wine where this Wine can
#   run it, and the page's module under Node.
# Nothing is installed from the packages on this machine; needs root. The
# exit status is non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "package.sh: needs root (another user, mmdebstrap, chroot, mounts)" >&2
  exit 1
fi
# The packages' dependencies are computed against the libraries of their
# own architecture, so those are installed next to this machine's own.
for arch in arm64 i386; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
  fi
done
. .ci/packages.sh
install_packages package

jobs=$(nproc)
commit=$(git rev-parse HEAD)
work=$(mktemp -d /tmp/quorvet-package-XXXXXX)
wine_prefix=$work/wine-prefix
rebuilder=quorvet-rebuilder
binfmt=/proc/sys/fs/binfmt_misc
binfmt_entry=
finish() {
  local mounted
  if [ -d "$wine_prefix" ]; then
    WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$wine_prefix" wineserver -w >/dev/null 2>&1 || true
  fi
  # Innermost first; a lazy unmount for anything left busy.
  awk -v w="$work/" 'index($2, w) == 1 {print $2}' /proc/self/mounts | sort -ru | while read -r mounted; do
    umount -R "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null || true
  done
  if [ -n "$binfmt_entry" ] && [ -e "$binfmt/$binfmt_entry" ]; then echo -1 >"$binfmt/$binfmt_entry"; fi
  if id "$rebuilder" >/dev/null 2>&1; then userdel "$rebuilder" || true; fi
  if awk -v w="$work/" 'index($2, w) == 1 {found = 1} END {exit !found}' /proc/self/mounts; then
    echo "package.sh: left mounted below $work" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap finish EXIT
# The example and its golden report: the checkout's, and then, for the
# release, which is built from the commit, the commit's.
sources=$top

# A man page that renders without a single warning; man's own exit status
# says nothing about warnings, so its standard error is what counts.
check_man_page() {
  local page=$1 rendered
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings" | col -b)
  if [ -s "$work/man-warnings" ]; then
    echo "man page $page: warnings:" >&2
    cat "$work/man-warnings" >&2
    return 1
  fi
  for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
    grep -qx "$section" <<<"$rendered" || { echo "man page $page: no section $section" >&2; return 1; }
  done
}

# run_example COMMAND...: runs the command (a quorvet program, after any
# emulator) on the example in a new folder, with no editor, and compares
# the report with the golden one.
run_example() {
  local dir
  dir=$(mktemp -d "$work/run-XXXXXX")
  cp "$sources/examples/quorvet.ent" "$dir/"
  (
    cd "$dir"
    VISUAL='' EDITOR=true "$@"
  )
  cmp "$dir/quorvet.txt" "$sources/tests/fixtures/example/quorvet.txt"
}

echo "== a Release build without tests, installed with cmake --install"
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DQUORVET_TESTS=OFF >/dev/null
cmake --build build/package -j "$jobs"
cmake --install build/package --prefix "$work/installed" --strip >/dev/null
for f in bin/quorvet share/man/man1/quorvet.1 share/doc/quorvet/README.md \
         share/doc/quorvet/quorvet.ent share/doc/quorvet/LICENSE; do
  [ -f "$work/installed/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
run_example "$work/installed/bin/quorvet"

echo "== the man page"
check_man_page "$work/installed/share/man/man1/quorvet.1"

echo "== the release, built as root"
first=$work/first
started=$SECONDS
JOBS=$jobs scripts/release.sh "$first"
echo "== built in $((SECONDS - started)) s"

# The second builder: a user of its own, whose git configuration turns
# line ends to CR LF in every checkout and sets the archives' umask, and
# who clones the commit itself. Everything it has is below its home.
echo "== the release, built again by $rebuilder from its own clone"
chmod 0755 "$work"
home=$work/rebuilder
useradd --home-dir "$home" --create-home --shell /bin/sh "$rebuilder"
printf '[core]\n\tautocrlf = true\n[tar]\n\tumask = 0077\n[safe]\n\tdirectory = *\n' >"$home/.gitconfig"
chown -R "$rebuilder:" "$home"
second=$home/elsewhere/out
started=$SECONDS
# shellcheck disable=SC2016 # expanded by the rebuilder's shell
setpriv --reuid="$rebuilder" --regid="$rebuilder" --init-groups \
  env -i HOME="$home" USER="$rebuilder" LOGNAME="$rebuilder" SHELL=/bin/sh \
    PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=Pacific/Kiritimati \
    TMPDIR="$home" JOBS=$(( (jobs + 1) / 2 )) top="$top" commit="$commit" \
  /bin/sh -c '
    set -e
    umask 077
    cd "$HOME"
    git clone --quiet --no-checkout "$top" elsewhere/quorvet
    cd elsewhere/quorvet
    git checkout --quiet "$commit"
    scripts/release.sh ../out'
echo "== built in $((SECONDS - started)) s"
# The clone's text files have the line ends as committed.
if grep -rlI $'\r$' "$home/elsewhere/quorvet/scripts" "$home/elsewhere/quorvet/debian"; then
  echo "the clone with core.autocrlf=true has CR LF line ends" >&2
  exit 1
fi

LC_ALL=C ls "$first" >"$work/first-names"
LC_ALL=C ls "$second" >"$work/second-names"
diff "$work/first-names" "$work/second-names"
different=()
while read -r artifact; do
  cmp "$first/$artifact" "$second/$artifact" || different+=("$artifact")
done <"$work/first-names"
if [ ${#different[@]} -gt 0 ]; then
  for artifact in "${different[@]}"; do
    diffoscope --text - "$first/$artifact" "$second/$artifact" || true
  done
  echo "not reproducible: ${different[*]}" >&2
  exit 1
fi
echo "the two builds are byte for byte the same: $(wc -l <"$work/first-names") files"

echo "== SHA256SUMS"
version=$(git show HEAD:CMakeLists.txt | sed -n 's/^project(quorvet VERSION \([0-9.]*\).*/\1/p')
debversion=$(dpkg-parsechangelog -S Version)
expected=(quorvet-"$version"-web.zip quorvet-"$version"-win32.msi quorvet-"$version"-win32.zip
          quorvet-"$version"-win64.msi quorvet-"$version"-win64.zip quorvet-"$version".tar.gz)
for arch in amd64 arm64 i386; do
  expected+=(quorvet-dbgsym_"$debversion"_"$arch".deb)
done
for arch in amd64 arm64 i386; do
  expected+=(quorvet_"$debversion"_"$arch".buildinfo quorvet_"$debversion"_"$arch".changes quorvet_"$debversion"_"$arch".deb)
done
diff <(printf '%s\n' "${expected[@]}") <(awk '{ print $2 }' "$first/SHA256SUMS")
(
  cd "$first"
  sha256sum --check --strict SHA256SUMS
)
tar -xzf "$first/quorvet-$version.tar.gz" -C "$work"
sources=$work/quorvet-$version

echo "== lintian: the source package and each build's packages"
# The source package as Debian would have it: a native one, the release's
# sources with their debian/.
mkdir "$work/source-package"
tar -xzf "$first/quorvet-$version.tar.gz" -C "$work/source-package"
(
  cd "$work/source-package"
  dpkg-source --build "quorvet-$version" >/dev/null
)
# lintian warns when run as root, and runs all the same.
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs --pedantic --info \
  "$work/source-package/quorvet_$debversion.dsc" "$first"/quorvet_"$debversion"_*.changes

# The package's file that holds a library the program loads: dpkg's
# database names some under /lib, some under /usr/lib.
owner() {
  dpkg -S "$1" 2>/dev/null || dpkg -S "${1#/usr}" 2>/dev/null || dpkg -S "/usr$1"
}

# check_deb ARCH [EMULATOR...]: the package's fields and files, its
# program's hardening, and the libraries it loads.
check_deb() {
  local arch=$1 deb unpacked binary interpreter depends library package
  shift
  deb=$first/quorvet_${debversion}_"$arch".deb
  echo "== the Debian package for $arch"
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
  for field in Maintainer Description Depends; do
    [ -n "$(dpkg-deb --field "$deb" "$field")" ] || { echo "$deb: no $field" >&2; return 1; }
  done
  [ "$(dpkg-deb --field "$deb" Section)" = science ] || { echo "$deb: not in section science" >&2; return 1; }
  [ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] || { echo "$deb: not for $arch" >&2; return 1; }
  unpacked=$work/unpacked-$arch
  dpkg-deb -x "$deb" "$unpacked"
  for f in usr/bin/quorvet usr/share/man/man1/quorvet.1.gz usr/share/doc/quorvet/copyright \
           usr/share/doc/quorvet/changelog.gz usr/share/doc/quorvet/quorvet.ent \
           usr/share/doc/quorvet/README.md.gz; do
    [ -f "$unpacked/$f" ] || { echo "$deb: no $f" >&2; return 1; }
  done
  binary=$unpacked/usr/bin/quorvet

  # Stack protector, fortified functions, PIE and full RELRO (read-only
  # relocations bound at start-up), then a stack that is not executable.
  # Control-flow integrity is not among Debian 12's hardening flags, so not
  # asked for (nor is stack-clash protection, which this hardening-check
  # reports and does not require).
  hardening-check --nocfprotection "$binary"
  readelf --wide --program-headers "$binary" | awk '$1 == "GNU_STACK" { found = 1; if ($7 ~ /E/) exit 1 }
    END { exit !found }' || { echo "$deb: the program's stack is executable" >&2; return 1; }

  # Every library the program loads belongs to a package it depends on,
  # and every package it depends on gives it a library (sse2-support
  # gives none: it only refuses a processor without SSE2).
  interpreter=$(readelf -l "$binary" | sed -n 's/.*program interpreter: \(.*\)\]$/\1/p')
  depends=$(dpkg-deb --field "$deb" Depends | sed 's/ *([^)]*)//g; s/, */\n/g' | grep -vx sse2-support)
  "$@" "$interpreter" --list "$binary" | tee "$work/libraries-$arch"
  while read -r library; do
    package=$(owner "$library" | cut -d: -f1)
    grep -qx "$package" <<<"$depends" || { echo "$deb: $library ($package) not in Depends" >&2; return 1; }
    echo "$package" >>"$work/used-$arch"
  done < <(sed -n 's/.* => \(\/[^ ]*\) .*/\1/p' "$work/libraries-$arch")
  while read -r package; do
    grep -qx "$package" "$work/used-$arch" || { echo "$deb: depends on $package, which it does not load" >&2; return 1; }
  done <<<"$depends"
  [ "$arch" != i386 ] || dpkg-deb --field "$deb" Depends | grep -qw sse2-support ||
    { echo "$deb: does not depend on sse2-support" >&2; return 1; }
  check_man_page "$unpacked/usr/share/man/man1/quorvet.1.gz"
  # The version, written once in project(), in the changelog (a native
  # package's debian/changelog) and the man page.
  zcat "$unpacked/usr/share/doc/quorvet/changelog.gz" | head -n 1 | grep -qF "quorvet ($version)" ||
    { echo "$deb: the changelog does not begin with version $version" >&2; return 1; }
  zcat "$unpacked/usr/share/man/man1/quorvet.1.gz" | grep -q "^\.TH QUORVET 1 .* \"quorvet $version\"" ||
    { echo "$deb: the man page does not name version $version" >&2; return 1; }
}

check_deb amd64
check_deb arm64 qemu-aarch64-static -L /
check_deb i386

# ---- each package installed on a new Debian 12 ---------------------------

# arm64 programs run through binfmt when the kernel lets this machine
# register qemu-aarch64-static (with F, so that it works in a chroot);
# otherwise the example is run by naming qemu.
if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
fi
arm64_runner=(qemu-aarch64-static)
aarch64_magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
aarch64_mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
if [ -w "$binfmt/register" ] && [ ! -e "$binfmt/quorvet-aarch64" ] &&
   printf '%s' ":quorvet-aarch64:M::$aarch64_magic:$aarch64_mask:/usr/bin/qemu-aarch64-static:F" \
     >"$binfmt/register" 2>/dev/null; then
  binfmt_entry=quorvet-aarch64
  arm64_runner=()
  echo "arm64: run through binfmt and qemu-aarch64-static"
else
  echo "arm64: no binfmt here; run by naming qemu-aarch64-static"
fi

echo "== a new Debian 12 (minbase) for the packages"
new_debian "$work/base.tar"
mkdir -p "$work/apt-cache"

# new_root DIR: a copy of the new system, with /proc, /dev and apt's
# download cache (shared by every copy) mounted.
new_root() {
  local root=$1
  mkdir "$root"
  tar -xf "$work/base.tar" -C "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount --bind "$work/apt-cache" "$root/var/cache/apt/archives"
}
in_root() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# install_check ARCH [EMULATOR]: apt installs the package and what it
# depends on, the example gives the golden report, and after remove and
# purge nothing of the package is left.
install_check() {
  local arch=$1 root=$work/root-$1 deb package files status f left
  shift
  deb=quorvet_${debversion}_"$arch".deb
  package=quorvet:$arch
  echo "== $deb installed with apt on a new Debian 12"
  new_root "$root"
  [ "$arch" = amd64 ] || in_root "$root" dpkg --add-architecture "$arch"
  in_root "$root" apt-get -q update >/dev/null
  cp "$first/$deb" "$root/tmp/"
  in_root "$root" apt-get -q -y install "/tmp/$deb" >"$work/apt-$arch.log" 2>&1 ||
    { cat "$work/apt-$arch.log" >&2; return 1; }
  grep '^Setting up' "$work/apt-$arch.log"
  mkdir "$root/tmp/example"
  cp "$sources/examples/quorvet.ent" "$root/tmp/example/"
  if [ $# -gt 0 ]; then cp "$(command -v "$1")" "$root/usr/local/bin/"; fi
  # shellcheck disable=SC2016 # expanded by the root's shell
  in_root "$root" VISUAL='' EDITOR=true /bin/sh -ec 'cd /tmp/example; exec "$@"' sh "$@" /usr/bin/quorvet
  cmp "$root/tmp/example/quorvet.txt" "$sources/tests/fixtures/example/quorvet.txt"
  echo "the installed program gives the golden report"
  files=$(dpkg-deb --contents "$first/$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
  # apt removes it; dpkg purges what is left (apt no longer knows a
  # package that came from a file once it is removed).
  in_root "$root" apt-get -q -y remove "$package" >"$work/apt-$arch.log" 2>&1 ||
    { cat "$work/apt-$arch.log" >&2; return 1; }
  grep '^Removing' "$work/apt-$arch.log"
  in_root "$root" dpkg --purge "$package"
  # shellcheck disable=SC2016 # dpkg-query's format
  status=$(in_root "$root" dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = not-installed ] || { echo "$package is still known to dpkg: $status" >&2; return 1; }
  for f in $files /usr/share/doc/quorvet; do
    [ ! -e "$root$f" ] || { echo "$package: $f is left after purge" >&2; return 1; }
  done
  left=$(find "$root/var/lib/dpkg/info" -name 'quorvet[.:]*')
  [ -z "$left" ] || { echo "$package: dpkg keeps $left" >&2; return 1; }
  echo "removed and purged: nothing of $package is left"
}

install_check amd64
install_check arm64 "${arm64_runner[@]}"
install_check i386

echo "== autopkgtest of the amd64 package, in a new Debian 12 (chroot runner)"
new_root "$work/root-autopkgtest"
in_root "$work/root-autopkgtest" apt-get -q update >/dev/null
autopkgtest --output-dir "$work/autopkgtest" "$first/quorvet_${debversion}_amd64.deb" "$sources/" \
  -- chroot "$work/root-autopkgtest"

# check_zip NAME MACHINE: the zip's contents; MACHINE is the PE header's
# machine field of its program (0x8664 x86-64, 0x14c 32-bit x86).
check_zip() {
  local zip=$first/quorvet-$version-$1.zip
  echo "== the Windows zip $1"
  python3 - "$zip" "$2" "$sources" <<'EOF'
import pathlib, struct, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
machine = int(sys.argv[2], 16)
sources = pathlib.Path(sys.argv[3])
names = sorted(archive.namelist())
print("\n".join(names))
folders = {name.split("/")[0] for name in names}
assert len(folders) == 1, f"not one folder: {folders}"
folder, = folders
expected = {f"{folder}/{n}" for n in ("quorvet.exe", "README.txt", "LICENSE.txt", "quorvet.ent")}
assert set(names) == expected, f"the zip holds {names}"
exe = archive.read(f"{folder}/quorvet.exe")
assert exe[:2] == b"MZ", "quorvet.exe is not a Windows program"
pe = struct.unpack_from("<I", exe, 0x3C)[0]
assert exe[pe:pe + 4] == b"PE\0\0", "quorvet.exe has no PE header"
found = struct.unpack_from("<H", exe, pe + 4)[0]
assert found == machine, f"quorvet.exe is for machine {found:#x}, not {machine:#x}"
for text, source in (("README.txt", "README.md"), ("LICENSE.txt", "LICENSE")):
    data = archive.read(f"{folder}/{text}")
    original = (sources / source).read_bytes()
    assert data.count(b"\n") == data.count(b"\r\n") == original.count(b"\n"), f"{text}: not every line ends in CR LF"
    assert data.replace(b"\r\n", b"\n") == original, f"{text} is not {source}"
assert archive.read(f"{folder}/quorvet.ent") == (sources / "examples/quorvet.ent").read_bytes()
print("zip contents as expected")
EOF
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unzipped-$1"
}

check_zip win64 0x8664
check_zip win32 0x14c

# The page's zip: its files, and its module under Node on the example.
echo "== the web zip"
python3 - "$first/quorvet-$version-web.zip" "$work/unzipped-web" <<'EOF'
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
folder = sys.argv[1].rsplit("/", 1)[1][:-len(".zip")]
expected = {f"{folder}/{name}" for name in ("LICENSE.txt", "index.html", "page.css", "page.js", "quorvet.js")}
assert set(archive.namelist()) == expected, f"the zip holds {archive.namelist()}"
archive.extractall(sys.argv[2])
EOF
printf '%s\n' "$(stat -c %s "$sources/examples/quorvet.ent")" | cat - "$sources/examples/quorvet.ent" >"$work/web-sets"
node "$sources/tests/sameBytes/webBatch.js" "$work/unzipped-web/quorvet-$version-web/quorvet.js" "$work/web-sets" \
  "$work/web-results"
printf 'set 1 status 0\nreport %s\n' "$(stat -c %s "$sources/tests/fixtures/example/quorvet.txt")" |
  cat - "$sources/tests/fixtures/example/quorvet.txt" <(printf 'stderr 0\n') | cmp - "$work/web-results"
echo "the page's module writes the golden report"

# The editor's command interpreter does not exist: quorvet's run goes on
# without it.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d" WINEPREFIX=$wine_prefix
fixed_layout wineboot -i >/dev/null 2>&1
echo "== the zip's x64 program under Wine"
COMSPEC='Z:\nonexistent\interpreter.exe' run_example fixed_layout wine "$work/unzipped-win64/quorvet-$version-win64/quorvet.exe"
# Debian's wine64 alone does not run 32-bit programs (it says wine32 is
# missing, and exits with status 0 all the same); with wine32:i386
# installed, the 32-bit program runs on the example too.
echo "== the zip's 32-bit program under Wine"
if dpkg -s wine32:i386 >/dev/null 2>&1; then
  COMSPEC='Z:\nonexistent\interpreter.exe' run_example fixed_layout wine "$work/unzipped-win32/quorvet-$version-win32/quorvet.exe"
else
  echo "no wine32: the 32-bit program's PE header is checked above, and it is not run"
fi
