#!/usr/bin/env python3
"""The guest's initramfs, and the trimming of its module tree.

    mkcpio.py ROOT KVER INIT OUT       writes OUT: a gzip'd newc cpio with INIT as /init, the
                                       root's static busybox, and the modules that mounting the
                                       root and the shared folders needs, in load order (/modules)
    mkcpio.py --keep-modules ROOT KVER removes every module of ROOT but those and overlay

A module's dependencies are read from its own .modinfo strings ("depends="), so no depmod is
needed on the host. Paths in ROOT are read the way the guest reads them (image.py): a module
removed is one in the image, whatever links the packages hold."""
import gzip
import os
import re
import sys

from image import resolve

# What the initramfs loads: the virtio disk with its ext4 root (crc32c for ext4's checksums),
# and the 9p shared folders over virtio.
BOOT = ['virtio_pci', 'virtio_blk', 'crc32c_generic', 'ext4', '9pnet_virtio', '9p']
# What the booted guest loads itself: overlay for each row's Wine prefix.
LATER = ['overlay']


def modules(root, kver):
    found = {}
    for d, _, files in os.walk(resolve(root, 'lib/modules/%s/kernel' % kver)):
        for f in files:
            if f.endswith('.ko'):
                found[f[:-3].replace('-', '_')] = os.path.join(d, f)
    return found


def load_order(found, names):
    order = []

    def visit(name):
        name = name.replace('-', '_')
        if name in order:
            return
        data = open(found[name], 'rb').read()
        m = re.search(rb'depends=([A-Za-z0-9_,-]*)\0', data)
        for dep in (m.group(1).decode().split(',') if m and m.group(1) else []):
            visit(dep)
        order.append(name)

    for n in names:
        visit(n)
    return order


def cpio(entries):
    """entries: (name, mode, data) in order; returns the newc archive."""
    out = bytearray()
    for ino, (name, mode, data) in enumerate(entries + [('TRAILER!!!', 0, b'')], 1):
        nb = name.encode() + b'\0'
        hdr = '070701' + ''.join('%08X' % v for v in (
            ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(nb), 0))
        out += hdr.encode() + nb
        out += b'\0' * (-len(out) % 4)
        out += data
        out += b'\0' * (-len(out) % 4)
    return bytes(out)


def main():
    if sys.argv[1] == '--keep-modules':
        root, kver = sys.argv[2:4]
        found = modules(root, kver)
        keep = set(load_order(found, BOOT + LATER))
        for name, path in found.items():
            if name not in keep:
                os.unlink(path)
        return
    root, kver, init, out = sys.argv[1:5]
    found = modules(root, kver)
    order = load_order(found, BOOT)
    d, f = 0o040755, 0o100644
    entries = [('bin', d, b''), ('dev', d, b''), ('proc', d, b''), ('sys', d, b''),
               ('newroot', d, b''), ('lib', d, b''),
               ('init', 0o100755, open(init, 'rb').read()),
               ('bin/busybox', 0o100755, open(resolve(root, 'usr/bin/busybox'), 'rb').read()),
               ('modules', f, ''.join(n + '\n' for n in order).encode())]
    entries += [('lib/%s.ko' % n, f, open(found[n], 'rb').read()) for n in order]
    with open(out, 'wb') as o:
        o.write(gzip.compress(cpio(entries), 6))


main()
