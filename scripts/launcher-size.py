#!/usr/bin/env python3
"""Where the bytes of the win32 launcher come from.

  scripts/launcher-size.py [BUILD] [--members N]

Links BUILD's launcher.exe once more (BUILD: build/win32 by default, already built) with a link
map, into a temporary folder (the build's own file is not touched), and prints the bytes each
part brings to the code (.text), read-only data (.rdata), unwind tables (.eh_frame) and data
(.data): our own libraries one by one, then the static runtime's (libstdc++, libgcc, mingw-w64's
libmingwex, the start-up code and the CRT's glue), then the file's sections as they lie in the
file. --members N also lists the N largest archive members with what pulled each in, the first
thing to read when a change costs more than it should. The sizes are the input sections'
(before each output section is padded to 512 bytes in the file).
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

SECTIONS = ('.text', '.rdata', '.eh_frame', '.data')
SECTION_RE = re.compile(r'^(\.\S+)')
ONE_LINE_RE = re.compile(r'^ (\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$')
NAME_ONLY_RE = re.compile(r'^ (\S+)\s*$')
CONTINUED_RE = re.compile(r'^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$')
MEMBER_RE = re.compile(r'(.*\.a)\((.*)\)$')


def link_with_map(build, folder):
    """The launcher's own link command, writing elsewhere and with a map."""
    command = subprocess.run(['ninja', '-C', build, '-t', 'commands', 'launcher.exe'],
                             capture_output=True, text=True, check=True).stdout.split('\n')
    link = [line for line in command if ' -o launcher.exe ' in line][-1]
    link = link.removeprefix(': && ').removesuffix(' && :')
    exe = os.path.join(folder, 'launcher.exe')
    link = link.replace(' -o launcher.exe ', ' -o %s ' % exe)
    link += ' -Wl,-Map,' + os.path.join(folder, 'launcher.map')
    subprocess.run(link, shell=True, cwd=build, check=True)
    return exe, os.path.join(folder, 'launcher.map')


def group_of(source):
    member = MEMBER_RE.match(source)
    archive = os.path.basename(member.group(1)) if member else ''
    if archive.startswith('libkorvan_'):
        return 'own ' + archive[len('libkorvan_'):-2]
    if not member:
        return 'own launcher objects' if 'CMakeFiles' in source else 'runtime start-up'
    for name in ('libstdc++', 'libgcc', 'libmingwex'):
        if archive.startswith(name):
            return 'runtime ' + name
    return 'runtime CRT glue'


def read_map(path):
    text = open(path).read()
    why, memory = text.split('Linker script and memory map', 1)
    sizes = collections.defaultdict(lambda: collections.defaultdict(int))
    members = collections.defaultdict(int)
    output = pending = None
    for line in memory.split('\n'):
        heading = SECTION_RE.match(line)
        if heading:
            output = heading.group(1)
        one = ONE_LINE_RE.match(line)
        if one:
            size, source = int(one.group(2), 16), one.group(3)
        else:
            name = NAME_ONLY_RE.match(line)
            if name:
                pending = name.group(1)
                continue
            rest = CONTINUED_RE.match(line)
            if not (rest and pending):
                pending = None
                continue
            size, source = int(rest.group(1), 16), rest.group(2)
        pending = None
        if output in SECTIONS and size:
            sizes[group_of(source)][output] += size
            members[source] += size
    pulled = {}
    lines = why.split('\n')
    for index, line in enumerate(lines):
        if MEMBER_RE.match(line.split(' ')[0]) and index + 1 < len(lines):
            reason = line[len(line.split(' ')[0]):].strip() or lines[index + 1].strip()
            pulled[line.split(' ')[0]] = re.sub(r'\S*/', '', reason)
    return sizes, members, pulled


def file_sections(exe):
    dump = subprocess.run(['i686-w64-mingw32-objdump', '-h', exe], capture_output=True,
                          text=True, check=True).stdout
    for line in dump.split('\n'):
        fields = line.split()
        if len(fields) >= 7 and fields[0].isdigit():
            yield fields[1], int(fields[2], 16)


def main(argv):
    build, count = 'build/win32', 0
    while argv:
        if argv[0] == '--members' and len(argv) > 1:
            count, argv = int(argv[1]), argv[2:]
        elif not argv[0].startswith('-'):
            build, argv = argv[0], argv[1:]
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
    with tempfile.TemporaryDirectory() as folder:
        exe, map_path = link_with_map(build, folder)
        sizes, members, pulled = read_map(map_path)
        print('%-28s %9s %9s %9s %9s %9s' % (('part',) + SECTIONS + ('together',)))
        totals = collections.defaultdict(int)
        for group in sorted(sizes, key=lambda g: (not g.startswith('own'), -sum(sizes[g].values()))):
            row = [sizes[group][s] for s in SECTIONS]
            totals['own' if group.startswith('own') else 'runtime'] += sum(row)
            print('%-28s %9d %9d %9d %9d %9d' % ((group,) + tuple(row) + (sum(row),)))
        print('own code together: %d, the static runtime together: %d'
              % (totals['own'], totals['runtime']))
        print('the file: %d bytes; its sections (loaded size): %s' % (
            os.path.getsize(exe), ', '.join('%s %d' % s for s in file_sections(exe))))
        for source, size in sorted(members.items(), key=lambda m: -m[1])[:count]:
            print('%7d %s  <= %s' % (size, re.sub(r'\S*/', '', source), pulled.get(source, '')))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
