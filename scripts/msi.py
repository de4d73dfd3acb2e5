#!/usr/bin/env python3
"""Builds the Windows installer of a Windows build of quorvet.

  scripts/msi.py BUILD OUTDIR [--version VERSION]

BUILD is a configured and built Windows build folder (x64 or 32-bit); the
installer, quorvet-<version>-win64.msi or -win32.msi, is written into
OUTDIR. It installs, per machine, the files of the build's zip (quorvet.exe,
README.txt, LICENSE.txt, the example quorvet.ent, ...) into
Program Files\\quorvet (Program Files (x86) for the 32-bit program on a
64-bit Windows), adds that folder to the system's PATH, and
shows in Apps & features with the version and the publisher. Installing a
newer version replaces the older one in place (a major upgrade: one
UpgradeCode for every version and both processors, a product code of each
version); uninstalling removes the files and the PATH entry.

The same build gives the same bytes: the product, package and component
codes are derived from the version, the processor and SOURCE_DATE_EPOCH
(default: now), which is also every time the package records, and the
files are packed in name order with that time. --version gives the
installer another version than the build's (the tests' upgrade).

Needs cmake, wixl and msibuild (Debian's wixl and msitools)."""
import argparse
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid
from xml.sax.saxutils import quoteattr

# Every version and both processors: an installer replaces any quorvet
# installed before it, so that one quorvet is on the PATH.
UPGRADE_CODE = uuid.UUID("8676f6d8-396d-4fe5-b2d7-3c4d5cc98e97")
# The name space of the codes derived from the version and the processor.
CODES = uuid.UUID("eceb6898-2754-4c0e-862a-ccb265f1a735")

PROCESSORS = {"win64": ("x64", "ProgramFiles64Folder"), "win32": ("x86", "ProgramFilesFolder")}


def code(*words):
    return "{" + str(uuid.uuid5(CODES, " ".join(words))).upper() + "}"


def cpack_setting(build, name):
    text = (build / "CPackConfig.cmake").read_text()
    found = re.search(r'^set\(' + name + r' "([^"]*)"\)$', text, re.M)
    if not found:
        raise SystemExit(f"{build}: no {name} in CPackConfig.cmake (not a configured build?)")
    return found.group(1)


def stage(build, folder, when):
    """The build's installed files, stripped as in the zip, with one time."""
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(folder), "--strip"], check=True,
                   stdout=subprocess.DEVNULL)
    files = sorted(p for p in folder.iterdir())
    if any(not p.is_file() for p in files):
        raise SystemExit(f"{build}: the installation holds folders; the installer takes files only")
    for p in files:
        os.utime(p, (when, when))
    return files


def source(files, version, system, publisher):
    processor, program_files = PROCESSORS[system]
    components = []
    for f in files:
        # A component a file, its code the same in every version: each
        # file's own key path.
        components.append(
            f'          <Component Id={quoteattr("c_" + f.name)} Guid={quoteattr(code("component", system, f.name)[1:-1])}'
            f' Win64={quoteattr("yes" if processor == "x64" else "no")}>\n'
            f'            <File Id={quoteattr("f_" + f.name)} Name={quoteattr(f.name)} Source={quoteattr("files/" + f.name)}'
            f' KeyPath="yes"/>\n'
            f'          </Component>')
    references = "\n".join(f'      <ComponentRef Id={quoteattr("c_" + f.name)}/>' for f in files)
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id={quoteattr(code("product", system, version)[1:-1])} Name="quorvet" Language="1033"
           Version={quoteattr(version)} Manufacturer={quoteattr(publisher)}
           UpgradeCode={quoteattr(str(UPGRADE_CODE).upper())}>
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="quorvet {version}" Manufacturer={quoteattr(publisher)}/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of quorvet is installed already."/>
    <Media Id="1" Cabinet="quorvet.cab" EmbedCab="yes"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id={quoteattr(program_files)}>
        <Directory Id="INSTALLDIR" Name="quorvet">
{chr(10).join(components)}
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="quorvet" Title="quorvet" Level="1">
{references}
    </Feature>
  </Product>
</Wix>
"""


# The PATH entry: wixl writes no Environment table, so it is added with
# msibuild. "=-*PATH" sets the system variable (*) at installation (=) and
# takes the value out again when the component is removed (-); ";[~]" puts
# the folder before what PATH holds. (Put after it, the entry leaves its
# separator behind under Wine's installer, and Wine's cmd.exe stops looking
# at an empty entry of PATH.) The folder holds no program but quorvet.exe.
ENVIRONMENT_TABLE = """Environment\tName\tValue\tComponent_
s72\tl255\tL255\ts72
Environment\tEnvironment
PATH\t=-*PATH\t[INSTALLDIR];[~]\tc_quorvet.exe
"""
ENVIRONMENT_ACTIONS = [("RemoveEnvironmentStrings", 3300), ("WriteEnvironmentStrings", 5200)]


# --- the summary information's times ----------------------------------------
# wixl writes the time of the build as the package's creation and last-save
# times, and msibuild keeps them. They are set here, in the compound file's
# "\x05SummaryInformation" stream, in place: the stream keeps its size.

def filetime(epoch):
    return (epoch + 11644473600) * 10_000_000


def stream_offsets(data, name):
    """The file offsets of each byte of the named stream, in order."""
    sector = 1 << struct.unpack_from("<H", data, 30)[0]
    mini = 1 << struct.unpack_from("<H", data, 32)[0]
    fat_count, directory_start = struct.unpack_from("<II", data, 44)
    mini_cutoff, mini_fat_start, _, difat_start, difat_count = struct.unpack_from("<IIIII", data, 56)
    if difat_count:
        raise SystemExit("msi.py: a package this large was not expected")
    fat_sectors = struct.unpack_from("<109I", data, 76)[:fat_count]

    def at(s):
        return (s + 1) * sector

    fat = []
    for s in fat_sectors:
        fat.extend(struct.unpack_from(f"<{sector // 4}I", data, at(s)))

    def chain(start):
        while start < 0xFFFFFFFA:
            yield start
            start = fat[start]

    directory = b"".join(data[at(s):at(s) + sector] for s in chain(directory_start))
    entries = {}
    for i in range(0, len(directory), 128):
        length = struct.unpack_from("<H", directory, i + 64)[0]
        entry_name = directory[i:i + max(0, length - 2)].decode("utf-16-le")
        start, size = struct.unpack_from("<IQ", directory, i + 116)
        entries.setdefault(entry_name, (start, size & 0xFFFFFFFF if sector == 512 else size))
    start, size = entries[name]
    if size >= mini_cutoff:
        offsets = [at(s) + k for s in chain(start) for k in range(sector)]
        return offsets[:size]
    root_start = entries["Root Entry"][0]
    mini_stream = [at(s) + k for s in chain(root_start) for k in range(sector)]
    mini_fat = []
    for s in chain(mini_fat_start):
        mini_fat.extend(struct.unpack_from(f"<{sector // 4}I", data, at(s)))
    offsets = []
    while start < 0xFFFFFFFA:
        offsets.extend(mini_stream[start * mini:(start + 1) * mini])
        start = mini_fat[start]
    return offsets[:size]


def set_summary_times(package, epoch):
    data = bytearray(package.read_bytes())
    offsets = stream_offsets(data, "\x05SummaryInformation")
    stream = bytearray(data[o] for o in offsets)
    section = struct.unpack_from("<I", stream, 44)[0]
    count = struct.unpack_from("<I", stream, section + 4)[0]
    changed = 0
    for k in range(count):
        property_id, offset = struct.unpack_from("<II", stream, section + 8 + 8 * k)
        kind = struct.unpack_from("<I", stream, section + offset)[0]
        # Created, last saved and last printed (VT_FILETIME).
        if property_id in (11, 12, 13) and kind == 64:
            struct.pack_into("<Q", stream, section + offset + 4, filetime(epoch))
            changed += 1
    if changed == 0:
        raise SystemExit(f"{package}: no times found in its summary information")
    for o, byte in zip(offsets, stream):
        data[o] = byte
    package.write_bytes(bytes(data))


def main():
    parser = argparse.ArgumentParser(description="Builds the Windows installer of a Windows build of quorvet.")
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("outdir", type=pathlib.Path)
    parser.add_argument("--version", help="the installer's version (default: the build's)")
    arguments = parser.parse_args()
    build = arguments.build.resolve()
    system = cpack_setting(build, "CPACK_SYSTEM_NAME")
    if system not in PROCESSORS:
        raise SystemExit(f"{build}: not a Windows build ({system})")
    version = arguments.version or cpack_setting(build, "CPACK_PACKAGE_VERSION")
    if not re.fullmatch(r"\d+\.\d+\.\d+", version):
        raise SystemExit(f"msi.py: version {version!r} is not major.minor.patch")
    publisher = cpack_setting(build, "CPACK_PACKAGE_VENDOR")
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or time.time())
    processor = PROCESSORS[system][0]
    target = arguments.outdir.resolve() / f"quorvet-{version}-{system}.msi"

    # The cabinet holds local times: the same in every time zone.
    os.environ["TZ"] = "UTC"
    with tempfile.TemporaryDirectory(prefix="quorvet-msi-") as work:
        work = pathlib.Path(work)
        files = stage(build, work / "files", epoch)
        if "quorvet.exe" not in [f.name for f in files]:
            raise SystemExit(f"{build}: quorvet.exe is not installed")
        (work / "quorvet.wxs").write_text(source(files, version, system, publisher))
        package = work / "quorvet.msi"
        # The files named from the work folder: no temporary path reaches the package.
        subprocess.run(["wixl", "-a", processor, "-o", package.name, "quorvet.wxs"], cwd=work, check=True)
        (work / "Environment.idt").write_text(ENVIRONMENT_TABLE)
        subprocess.run(["msibuild", str(package), "-i", str(work / "Environment.idt")], check=True)
        for action, sequence in ENVIRONMENT_ACTIONS:
            subprocess.run(["msibuild", str(package), "-q",
                            f"INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
                            f"VALUES ('{action}', {sequence})"], check=True)
        # The package code: one for each version, processor and source time.
        subprocess.run(["msibuild", str(package), "-s", "quorvet", publisher,
                        f"{processor if processor == 'x64' else 'Intel'};1033",
                        code("package", system, version, str(epoch))], check=True)
        set_summary_times(package, epoch)
        arguments.outdir.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(package, target)
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
