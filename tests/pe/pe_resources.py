#!/usr/bin/env python3
"""Reads (and, for tests, forges) the resources of a Windows executable, 32- or 64-bit, and
checks its size.

  pe_resources.py manifest FOLDER_OR_EXE...
      every .exe named or below each folder (CMake's own probes in CMakeFiles left out) must
      carry its application manifest: one RT_MANIFEST resource with the ID the loader reads (1),
      well-formed XML whose requestedExecutionLevel is asInvoker (uiAccess absent or false).
      One line per file; exit 0 when all do, 1 when any does not or no file was found.
  pe_resources.py set-size EXE TYPE NAME SIZE
      writes SIZE into the resource data entry of TYPE (a number: 10 is RT_RCDATA) and NAME (as
      the resource compiler stores it, e.g. TFORM1), in place, as a forged file would have it.
      SIZE "beyond": 64 KiB past the end of the loaded image (SizeOfImage) from where the data
      starts, printed.
  pe_resources.py size EXE LIMIT
      EXE must be at most LIMIT bytes; prints its size and each section's bytes in the file, so
      that a failure shows where the room went. Exit 0 when it fits, 1 when it does not.
Exit status 2: usage, or a file that cannot be read as an executable.
"""
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_MANIFEST = 24
RESOURCE_TABLE = 2
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


class NotAnExecutable(Exception):
    pass


class Image:
    def __init__(self, data):
        self.data = data
        try:
            self._parse()
        except (struct.error, IndexError) as e:
            raise NotAnExecutable(f"cut short ({e})")

    def _parse(self):
        data = self.data
        if data[:2] != b"MZ":
            raise NotAnExecutable("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise NotAnExecutable("no PE signature")
        count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        directory_count = struct.unpack_from("<I", data, directories - 4)[0]
        self.image_size = struct.unpack_from("<I", data, optional + 56)[0]
        self.resource_rva = 0
        if directory_count > RESOURCE_TABLE:
            self.resource_rva = struct.unpack_from("<I", data, directories + 8 * RESOURCE_TABLE)[0]
        self.sections = []
        self.section_names = []
        table = optional + optional_size
        for index in range(count):
            vsize, va, raw_size, raw_start = struct.unpack_from("<IIII", data, table + 40 * index + 8)
            self.sections.append((va, max(vsize, raw_size), raw_start, raw_size))
            name = data[table + 40 * index:table + 40 * index + 8].rstrip(b"\0")
            self.section_names.append(name.decode("latin-1"))

    def offset(self, rva):
        for va, vsize, raw_start, raw_size in self.sections:
            if va <= rva < va + vsize and rva - va < raw_size:
                return raw_start + rva - va
        raise NotAnExecutable(f"RVA {rva:#x} lies in no section's file bytes")

    def resources(self):
        """(type, name, language, offset of the data entry, data offset, size, data RVA) for
        each leaf;
        numeric IDs as ints, names as strings."""
        if not self.resource_rva:
            return []
        root = self.offset(self.resource_rva)
        leaves = []

        def label(value):
            if value & 0x80000000:
                at = root + (value & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            return value

        def walk(at, path, depth):
            if depth > 3:
                raise NotAnExecutable("resource directory nested too deep")
            named, numbered = struct.unpack_from("<12xHH", self.data, at)
            for index in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * index)
                here = path + [label(name)]
                if target & 0x80000000:
                    walk(root + (target & 0x7FFFFFFF), here, depth + 1)
                else:
                    entry = root + target
                    rva, size = struct.unpack_from("<II", self.data, entry)
                    leaves.append((*(here + [None] * 3)[:3], entry, self.offset(rva), size, rva))

        walk(root, [], 1)
        return leaves


def read_image(path):
    try:
        with open(path, "rb") as f:
            return Image(f.read())
    except OSError as e:
        raise NotAnExecutable(str(e))


def manifest_problem(image):
    """None when the image carries an asInvoker application manifest, else what is wrong."""
    manifests = [r for r in image.resources() if r[0] == RT_MANIFEST]
    if not manifests:
        return "no RT_MANIFEST resource"
    if len(manifests) != 1:
        return f"{len(manifests)} RT_MANIFEST resources"
    _, name, _, _, at, size, _ = manifests[0]
    if name != 1:
        return f"its RT_MANIFEST resource has the ID {name!r}, not 1 (the loader reads 1)"
    try:
        root = ElementTree.fromstring(image.data[at:at + size])
    except ElementTree.ParseError as e:
        return f"its manifest is no well-formed XML: {e}"
    levels = root.findall(f"./{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                          f"{ASM_V3}requestedExecutionLevel")
    if len(levels) != 1:
        return f"{len(levels)} requestedExecutionLevel elements in its manifest's trustInfo"
    level = levels[0]
    if level.get("level") != "asInvoker":
        return f"requestedExecutionLevel {level.get('level')!r}, not asInvoker"
    if level.get("uiAccess", "false") != "false":
        return f"uiAccess {level.get('uiAccess')!r}"
    return None


def executables(argument):
    if os.path.isfile(argument):
        yield argument
        return
    for folder, subfolders, files in os.walk(argument):
        subfolders[:] = sorted(d for d in subfolders if d != "CMakeFiles")
        for name in sorted(files):
            if name.lower().endswith(".exe"):
                yield os.path.join(folder, name)


def check_manifests(arguments):
    found = failed = 0
    for argument in arguments:
        for path in executables(argument):
            found += 1
            try:
                problem = manifest_problem(read_image(path))
            except NotAnExecutable as e:
                problem = f"cannot be read as an executable: {e}"
            if problem:
                failed += 1
                print(f"FAIL {path}: {problem}")
            else:
                print(f"ok   {path}: asInvoker")
    if not found:
        print("FAIL no .exe found in " + " ".join(arguments))
        return 1
    return 1 if failed else 0


def set_size(path, kind, name, size):
    with open(path, "rb") as f:
        image = Image(f.read())
    for leaf in image.resources():
        if leaf[0] == kind and leaf[1] == name:
            if size == "beyond":
                size = image.image_size - leaf[6] + 0x10000
                print(size)
            data = bytearray(image.data)
            struct.pack_into("<I", data, leaf[3] + 4, size)
            with open(path, "wb") as f:
                f.write(data)
            return 0
    print(f"pe_resources: {path} has no resource {kind}/{name}", file=sys.stderr)
    return 1


def check_size(path, limit):
    with open(path, "rb") as f:
        image = Image(f.read())
    size = len(image.data)
    parts = ", ".join(f"{name} {section[3]}" for name, section in
                      zip(image.section_names, image.sections))
    verdict = "OK" if size <= limit else "FAIL"
    print(f"{verdict} {path}: {size} bytes, limit {limit} ({limit - size} left); sections: {parts}")
    return 0 if size <= limit else 1


def main(argv):
    try:
        if len(argv) >= 2 and argv[0] == "manifest":
            return check_manifests(argv[1:])
        if len(argv) == 3 and argv[0] == "size":
            return check_size(argv[1], int(argv[2], 0))
        if len(argv) == 5 and argv[0] == "set-size":
            size = argv[4] if argv[4] == "beyond" else int(argv[4], 0)
            return set_size(argv[1], int(argv[2], 0), argv[3], size)
    except NotAnExecutable as e:
        print(f"pe_resources: {e}", file=sys.stderr)
        return 2
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
