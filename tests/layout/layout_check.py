#!/usr/bin/env python3
"""Every include and every link points down: a room uses only itself and the floors below it.

The floors, bottom up, are written here once. A room on a floor may include from (and link to)
its own room and any room on a lower floor, never one beside it or above it, so that the folder
names alone tell a newcomer what rests on what. Reads every #include "..." of the C++ files
under platform/, check_new_updates/, launcher/ and tools/, and every target_link_libraries of
their CMakeLists.txt files. Prints each arrow that points the wrong way and exits 1.

usage: layout_check.py SOURCE_ROOT
"""
import pathlib
import re
import sys

FLOORS = [
    ["winapi"],                        # the Win32 calls (or their recording fake)
    ["rtl"],                           # clock, random, files, paths, strings, threads
    ["crypto", "net", "proxy", "vcl", "locale"], # signatures; sockets and the HTTP codec;
                                       # proxies; the VCL; the user's languages
    ["tls"],                           # TLS over net's sockets
    ["client"],                        # TIdHTTP: net, proxy and tls composed
    ["check_new_updates"],             # the component
    ["launcher", "tools"],             # the programs
]
TOP_FOLDERS = ["platform", "check_new_updates", "launcher", "tools"]
SOURCE_SUFFIXES = {".h", ".cpp"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
LIBRARY_RE = re.compile(r"\badd_library\s*\(\s*([A-Za-z0-9_]+)")
LINK_RE = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)", re.S)


def floor_of(room):
    for Level, Rooms in enumerate(FLOORS):
        if room in Rooms:
            return Level
    return None


def room_of(root, path):
    parts = path.relative_to(root).parts
    if parts[0] == "platform":
        return parts[1] if len(parts) > 2 else "platform"
    return parts[0]


def allowed(source_room, target_room):
    if source_room == target_room:
        return True
    Source, Target = floor_of(source_room), floor_of(target_room)
    return Source is not None and Target is not None and Target < Source


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    files = [p for top in TOP_FOLDERS for p in sorted((root / top).rglob("*")) if p.is_file()]
    wrong = []

    for room in sorted({room_of(root, p) for p in files}):
        if room != "platform" and floor_of(room) is None:
            wrong.append(f"{room}: a room on no floor (add it to FLOORS in {sys.argv[0]})")

    # Includes: "room/Name.h" from platform/, else a file beside the includer, else the one
    # checked file of that name (the component's and the tools' own include folders).
    by_name = {}
    for p in files:
        by_name.setdefault(p.name, []).append(p)
    for p in files:
        if p.suffix not in SOURCE_SUFFIXES:
            continue
        for name in INCLUDE_RE.findall(p.read_text(errors="replace")):
            candidates = [root / "platform" / name, p.parent / name]
            target = next((c for c in candidates if c.is_file()), None)
            if target is None and "/" not in name and len(by_name.get(name, [])) == 1:
                target = by_name[name][0]
            if target is None:
                continue  # a generated header or a system one
            source_room, target_room = room_of(root, p), room_of(root, target)
            if not allowed(source_room, target_room):
                wrong.append(f"{p.relative_to(root)}: includes \"{name}\" ({source_room} -> "
                             f"{target_room}, not down)")

    # Links: a library belongs to the room whose CMakeLists.txt adds it (korvan_cnu to
    # check_new_updates, korvan_signing to tools), whatever its name.
    lists = [p for p in files if p.name == "CMakeLists.txt"]
    library_room = {}
    for p in lists:
        for name in LIBRARY_RE.findall(p.read_text()):
            library_room[name] = room_of(root, p)
    for p in lists:
        for body in LINK_RE.findall(p.read_text()):
            words = body.split()
            source = library_room.get(words[0], room_of(root, p))
            for word in words[1:]:
                if word in library_room and not allowed(source, library_room[word]):
                    wrong.append(f"{p.relative_to(root)}: {words[0]} links {word} "
                                 f"({source} -> {library_room[word]}, not down)")

    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} arrow(s) pointing the wrong way; the floors, bottom up: " +
              " | ".join(" ".join(f) for f in FLOORS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
