#!/usr/bin/env python3
"""Compares two PE files byte for byte, for scripts/verify-build.sh.

  pe-diff.py EXPECTED ACTUAL   exit 0 when identical; else 1, after saying how many bytes differ
                               and where: each header field, data directory, section header or
                               section (by the layout of EXPECTED) with its count and first offset
  pe-diff.py --signed FILE     exit 0 when FILE carries an Authenticode signature (a certificate
                               table in its data directory), 1 when not
  pe-diff.py --certificate-table FILE
                               exit 0 when FILE's certificate table is exactly one signature:
                               one entry (WIN_CERTIFICATE, revision 2.0, PKCS#7 signed data)
                               whose dwLength is the table's size in the data directory and 8
                               plus the PKCS#7 structure's DER length rounded up to 8 (zero
                               padding), the table starting after the last section and ending
                               the file; else 1, after saying what lies where
Exit status 2: a file cannot be read.
"""
import struct
import sys

COFF_FIELDS = [("Machine", 2), ("NumberOfSections", 2), ("TimeDateStamp", 4),
               ("PointerToSymbolTable", 4), ("NumberOfSymbols", 4),
               ("SizeOfOptionalHeader", 2), ("Characteristics", 2)]
# The optional header's fields up to its data directories; PE32+ has no BaseOfData and 8-byte
# ImageBase and stack/heap sizes.
OPTIONAL_FIELDS = [("Magic", 2, 2), ("MajorLinkerVersion", 1, 1), ("MinorLinkerVersion", 1, 1),
                   ("SizeOfCode", 4, 4), ("SizeOfInitializedData", 4, 4),
                   ("SizeOfUninitializedData", 4, 4), ("AddressOfEntryPoint", 4, 4),
                   ("BaseOfCode", 4, 4), ("BaseOfData", 4, 0), ("ImageBase", 4, 8),
                   ("SectionAlignment", 4, 4), ("FileAlignment", 4, 4),
                   ("MajorOperatingSystemVersion", 2, 2), ("MinorOperatingSystemVersion", 2, 2),
                   ("MajorImageVersion", 2, 2), ("MinorImageVersion", 2, 2),
                   ("MajorSubsystemVersion", 2, 2), ("MinorSubsystemVersion", 2, 2),
                   ("Win32VersionValue", 4, 4), ("SizeOfImage", 4, 4), ("SizeOfHeaders", 4, 4),
                   ("CheckSum", 4, 4), ("Subsystem", 2, 2), ("DllCharacteristics", 2, 2),
                   ("SizeOfStackReserve", 4, 8), ("SizeOfStackCommit", 4, 8),
                   ("SizeOfHeapReserve", 4, 8), ("SizeOfHeapCommit", 4, 8),
                   ("LoaderFlags", 4, 4), ("NumberOfRvaAndSizes", 4, 4)]
DIRECTORIES = ["export table", "import table", "resource table", "exception table",
               "certificate table", "base relocation table", "debug directory", "architecture",
               "global pointer", "TLS table", "load config table", "bound import",
               "import address table", "delay import descriptor", "CLR runtime header",
               "reserved"]
CERTIFICATE_TABLE = 4


class Layout:
    """The named byte ranges of one PE file, in file order; offsets outside all of them are
    named by the nearest description (headers, gaps, data after the last section)."""

    def __init__(self, data):
        self.ranges = []  # (start, end, name)
        self.certificate = (0, 0)
        self.sections_start = self.sections_end = 0
        self.pe = False
        try:
            self._parse(data)
            self.pe = True
        except (struct.error, ValueError):
            self.ranges = []

    def _add(self, start, size, name):
        self.ranges.append((start, start + size, name))
        return start + size

    def _parse(self, data):
        if data[:2] != b"MZ":
            raise ValueError("no MZ")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self._add(0, 0x40, "DOS header")
        self._add(0x40, pe - 0x40, "DOS stub")
        at = self._add(pe, 4, "PE signature")
        sections = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        for name, size in COFF_FIELDS:
            at = self._add(at, size, "COFF header, " + name)
        optional = at
        plus = struct.unpack_from("<H", data, optional)[0] == 0x20B
        count = 0
        for name, size32, size64 in OPTIONAL_FIELDS:
            size = size64 if plus else size32
            if size:
                if name == "NumberOfRvaAndSizes":
                    count = struct.unpack_from("<I", data, at)[0]
                at = self._add(at, size, "optional header, " + name)
        for index in range(min(count, len(DIRECTORIES))):
            if index == CERTIFICATE_TABLE:
                self.certificate = struct.unpack_from("<II", data, at)
            at = self._add(at, 8, "data directory, " + DIRECTORIES[index])
        at = optional + optional_size
        self.sections_start = len(data)
        for index in range(sections):
            header = at + 40 * index
            name = data[header:header + 8].rstrip(b"\0").decode("latin-1")
            raw_size, raw_start = struct.unpack_from("<II", data, header + 16)
            self._add(header, 40, "section header " + name)
            if raw_size:
                self._add(raw_start, raw_size, "section " + name)
                self.sections_start = min(self.sections_start, raw_start)
                self.sections_end = max(self.sections_end, raw_start + raw_size)

    def name(self, offset):
        for start, end, name in self.ranges:
            if start <= offset < end:
                return name
        if not self.pe:
            return "file (not a PE file)"
        if offset >= self.sections_end:
            return "after the last section (signature or appended data)"
        if offset < self.sections_start:
            return "header padding"
        return "between sections"


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        print(f"pe-diff: {e}", file=sys.stderr)
        sys.exit(2)


def compare(expected_path, actual_path):
    expected, actual = read(expected_path), read(actual_path)
    if expected == actual:
        return 0
    layout = Layout(expected)
    regions = {}  # name -> [count, first offset]; dicts keep the order of first appearance
    differing = 0
    for offset in range(min(len(expected), len(actual))):
        if expected[offset] != actual[offset]:
            differing += 1
            region = regions.setdefault(layout.name(offset), [0, offset])
            region[0] += 1
    print(f"{differing} of {len(expected)} bytes differ", end="")
    if len(expected) != len(actual):
        print(f"; the sizes differ: {len(expected)} bytes expected, {len(actual)} found", end="")
    print()
    if regions:
        first = min(r[1] for r in regions.values())
        print(f"first difference at offset {first:#x}, in {layout.name(first)}")
        for name, (count, start) in sorted(regions.items(), key=lambda item: item[1][1]):
            print(f"  {name}: {count} byte{'s' if count != 1 else ''}, first at {start:#x}")
    return 1


WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002


def der_length(data, at, end):
    """The length of the DER element at data[at:end], header included, or None when no definite
    length can be read there."""
    if end - at < 2:
        return None
    first = data[at + 1]
    if first < 0x80:
        return 2 + first
    count = first & 0x7F
    if count == 0 or count > 4 or end - at < 2 + count:
        return None  # 0x80: BER's indefinite length, no DER
    length = int.from_bytes(data[at + 2:at + 2 + count], "big")
    if length < 0x80 or data[at + 2] == 0:
        return None  # not the shortest form
    return 2 + count + length


def certificate_table_problems(data):
    """What, in the certificate table, is more than one Authenticode signature; empty when it is
    exactly that. Whatever lies in the table or after it is outside the signed digest and taken
    off with the signature, so only the signature itself may be there."""
    layout = Layout(data)
    if not layout.pe:
        return ["file: not a PE file"]
    start, size = layout.certificate
    end = start + size
    if size == 0:
        return ["data directory, certificate table: empty (no signature)"]
    if start % 8 or start < layout.sections_end:
        return [f"data directory, certificate table: at {start:#x}, not at a multiple of 8 after "
                f"the last section (which ends at {layout.sections_end:#x})"]
    if end > len(data):
        return [f"data directory, certificate table: {size} bytes at {start:#x}, beyond the end "
                f"of the file at {len(data):#x}"]
    problems = []
    if end < len(data):
        problems.append(f"after the certificate table: {len(data) - end} bytes, first at {end:#x}")
    if size < 8:
        return problems + [f"certificate table: {size} bytes at {start:#x}, no entry"]
    length, revision, kind = struct.unpack_from("<IHH", data, start)
    if revision != WIN_CERT_REVISION_2_0 or kind != WIN_CERT_TYPE_PKCS_SIGNED_DATA:
        problems.append(f"certificate table, entry at {start:#x}: revision {revision:#06x}, type "
                        f"{kind:#06x}, not a PKCS#7 signature (revision 0x0200, type 0x0002)")
        return problems
    if length != size:
        if length < 8 or length > size:
            problems.append(f"certificate table, entry at {start:#x}: dwLength {length}, the "
                            f"table {size} bytes")
            return problems
        problems.append(f"certificate table, after its first entry: {size - length} bytes, "
                        f"first at {start + length:#x}")
    entry_end = start + length
    pkcs7 = start + 8
    der = der_length(data, pkcs7, entry_end) if pkcs7 < entry_end and data[pkcs7] == 0x30 else None
    if der is None or pkcs7 + der > entry_end:
        problems.append(f"certificate table, entry at {start:#x}: no PKCS#7 structure (a DER "
                        f"SEQUENCE within its {length} bytes) at {pkcs7:#x}")
        return problems
    signature_end = pkcs7 + der
    padded_end = pkcs7 + (der + 7) // 8 * 8
    if padded_end > entry_end:
        problems.append(f"certificate table, entry at {start:#x}: dwLength {length}, not 8 plus "
                        f"the PKCS#7 signature's {der} bytes rounded up to 8 "
                        f"({padded_end - start})")
    elif padded_end < entry_end:
        problems.append(f"certificate table, inside its entry after the PKCS#7 signature: "
                        f"{entry_end - padded_end} bytes, first at {padded_end:#x} (the "
                        f"signature's {der} bytes end at {signature_end:#x}; its padding to a "
                        f"multiple of 8 ends at {padded_end:#x})")
    padding = data[signature_end:min(padded_end, entry_end)]
    if padding.strip(b"\0"):
        problems.append(f"certificate table, the padding after the PKCS#7 signature at "
                        f"{signature_end:#x}: not zero")
    return problems


def main(argv):
    if len(argv) == 2 and argv[0] == "--certificate-table":
        problems = certificate_table_problems(read(argv[1]))
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    if len(argv) == 2 and argv[0] == "--signed":
        layout = Layout(read(argv[1]))
        return 0 if layout.certificate[1] else 1
    if len(argv) == 2 and not argv[0].startswith("-"):
        return compare(*argv)
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
