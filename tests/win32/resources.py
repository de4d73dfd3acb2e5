"""Reads back what a Windows build of quorvet carries for Windows itself: the
version resource, as Explorer shows it in the file's properties, and the
application manifest. Each is taken out of the program with wrestool
(icoutils).

  resources.py PROGRAM.exe VERSION

The exit status is 1, with every difference named, when the program does
not carry VERSION (major.minor.patch) everywhere, its name, a description
and a copyright line, or when its manifest does not ask to run as the
invoking user on the Windows versions up to 10 and 11, or names a code
page of its own."""
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

FIXED_SIGNATURE = 0xFEEF04BD
# The supportedOS identifiers of Windows Vista, 7, 8, 8.1, and 10 and 11.
WINDOWS_VERSIONS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}
ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}"
SECURITY = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"


def resource(program, kind):
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", program], check=True,
                          capture_output=True).stdout


def align(offset):
    return (offset + 3) & ~3


def blocks(data, at=0, end=None):
    """The VS_VERSIONINFO tree: (key, value bytes, is text, children)."""
    end = len(data) if end is None else end
    found = []
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = align(key_end + 2)
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + value_size]
        children = blocks(data, align(value_at + value_size), at + length)
        found.append((key, value, kind == 1, children))
        at = align(at + length)
    return found


def check_version(program, version, problems):
    data = resource(program, 16)
    if not data:
        problems.append("no version resource")
        return
    (key, fixed, _, children), = blocks(data)
    if key != "VS_VERSION_INFO":
        problems.append(f"version resource named {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    major, minor, patch = (int(n) for n in version.split("."))
    wanted = ((major << 16) | minor, patch << 16)
    if signature != FIXED_SIGNATURE:
        problems.append("the fixed file information has no signature")
    for name, got in (("file", (file_ms, file_ls)), ("product", (product_ms, product_ls))):
        if got != wanted:
            problems.append(f"fixed {name} version {got[0] >> 16}.{got[0] & 0xFFFF}.{got[1] >> 16}."
                            f"{got[1] & 0xFFFF}, not {version}.0")
    strings = {}
    translations = []
    for name, _, _, tables in children:
        for table, value, _, entries in tables:
            if name == "StringFileInfo":
                strings.update({(table, k): v.decode("utf-16-le").rstrip("\0") for k, v, _, _ in entries})
            elif name == "VarFileInfo" and table == "Translation":
                translations.extend(struct.unpack(f"<{len(value) // 2}H", value))
    if translations != [0x0409, 1252]:
        problems.append(f"translation {translations}, not U.S. English in Windows-1252")
    table = "040904E4"
    wanted_strings = {"FileVersion": version, "ProductVersion": version, "ProductName": "quorvet",
                      "OriginalFilename": "quorvet.exe"}
    for name, wanted_text in wanted_strings.items():
        if strings.get((table, name)) != wanted_text:
            problems.append(f"{name} {strings.get((table, name))!r}, not {wanted_text!r}")
    if "nozzle" not in strings.get((table, "FileDescription"), ""):
        problems.append(f"FileDescription {strings.get((table, 'FileDescription'))!r} does not say what it is")
    if not strings.get((table, "LegalCopyright"), "").startswith("Copyright "):
        problems.append(f"LegalCopyright {strings.get((table, 'LegalCopyright'))!r}")


def check_manifest(program, version, problems):
    data = resource(program, 24)
    if not data:
        problems.append("no manifest")
        return
    root = ElementTree.fromstring(data)
    identity = root.find(f"{ASSEMBLY}assemblyIdentity")
    if identity is None or identity.get("version") != version + ".0":
        problems.append(f"manifest's assembly version {identity is not None and identity.get('version')!r}")
    levels = [e.get("level") for e in root.iter(f"{SECURITY}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append(f"execution level {levels}, not asInvoker")
    supported = {e.get("Id").lower() for e in root.iter(f"{COMPATIBILITY}supportedOS")}
    if supported != WINDOWS_VERSIONS:
        problems.append(f"supported Windows {sorted(supported)}")
    if b"activeCodePage" in data:
        problems.append("the manifest names a code page: the program reads and writes Windows-1252")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, version = sys.argv[1:]
    problems = []
    check_version(program, version, problems)
    check_manifest(program, version, problems)
    for problem in problems:
        print(f"{program}: {problem}")
    if not problems:
        print(f"{program}: version {version}, manifest asInvoker for Windows Vista to 11")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
