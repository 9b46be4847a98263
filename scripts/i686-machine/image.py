#!/usr/bin/env python3
"""The guest's root folder as the guest will see it: every path read with ROOT as "/".

    image.py ROOT unpack DEB...          unpacks each package's files into ROOT, in this order
    image.py ROOT write PATH [MODE]      writes standard input to the image's PATH
    image.py ROOT copy FILE PATH [MODE]  copies the host's FILE to the image's PATH
    image.py ROOT link TARGET PATH...    makes PATH a link to TARGET (replacing what stands there),
                                         for each pair
    image.py ROOT remove PATH...         removes each PATH with everything below it
    image.py ROOT resolve PATH           prints where the image's PATH is on the host

The builder runs as root in CI and the packages hold absolute links (/usr/lib/ssl/certs ->
/etc/ssl/certs, and any a new version adds): the host's tar, or a shell's `>`, would follow such
a link to the host's own /etc. Here a link met on the way is read the way the guest's kernel will
read it, relative to ROOT, with ".." stopping at ROOT, and the last part of a path that is written
is never followed: what stands there is replaced. So nothing is written outside ROOT, whatever
the packages hold. Unpacking is one package after another, in the order given (the way dpkg
would): a link one package makes is there for the next one's files."""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
from concurrent.futures import ThreadPoolExecutor

MAX_LINKS = 40  # as the kernel's limit: a loop of links is an error, not a hang


class ImageError(Exception):
    pass


def parts_of(path):
    return [p for p in path.split('/') if p and p != '.']


def resolve(root, path, follow_last=True):
    """The host path of the image's PATH: every link on the way read inside ROOT (the last part's
    too when follow_last). Each folder of the answer but the last part is a real folder or
    missing, never a link, so making what is missing stays inside ROOT."""
    todo = parts_of(path)
    done = []
    links = 0
    while todo:
        name = todo.pop(0)
        if name == '..':
            if done:
                done.pop()
            continue
        here = os.path.join(root, *done, name)
        if (todo or follow_last) and os.path.islink(here):
            links += 1
            if links > MAX_LINKS:
                raise ImageError('too many links in ' + path)
            target = os.readlink(here)
            if target.startswith('/'):
                done = []
            todo = parts_of(target) + todo
            continue
        done.append(name)
    return os.path.join(root, *done)


def place(root, path):
    """Where PATH itself goes (its last part not followed), its folder made inside ROOT."""
    parts = parts_of(path)
    if not parts or parts[-1] == '..':
        raise ImageError('not a name to write: ' + path)
    folder = resolve(root, '/'.join(parts[:-1]))
    make_folders(root, folder)
    return os.path.join(folder, parts[-1])


def make_folders(root, folder):
    # Each existing part is a real folder (resolve saw to that); the missing ones are made here.
    rel = os.path.relpath(folder, root)
    at = root
    for name in ([] if rel == '.' else rel.split('/')):
        at = os.path.join(at, name)
        if not os.path.lexists(at):
            os.mkdir(at, 0o755)
        elif os.path.islink(at) or not os.path.isdir(at):
            raise ImageError('not a folder: ' + at)


def clear(path):
    """Makes room at PATH for a file or a link; a real folder is left to the caller."""
    if os.path.lexists(path):
        if os.path.isdir(path) and not os.path.islink(path):
            raise ImageError('a folder stands where a file goes: ' + path)
        os.unlink(path)


def open_new(path, mode):
    return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, mode & 0o777)


def owner(path, uid, gid):
    # As tar does: the packages' owners only where the builder may give them: as root, or in
    # make-disk's fakeroot session, which records them for mkfs.ext4 to read back.
    if os.geteuid() == 0:
        os.chown(path, uid, gid, follow_symlinks=False)


def unpack_member(root, tar, m):
    parts = parts_of(m.name)
    if not parts:
        return  # "./", the root itself
    if m.isdir():
        path = resolve(root, m.name)  # a link to a folder stays (tar's --keep-directory-symlink)
        if os.path.lexists(path) and not os.path.isdir(path):
            os.unlink(path)
        if not os.path.lexists(path):
            make_folders(root, os.path.dirname(path))
            os.mkdir(path, 0o755)
        owner(path, m.uid, m.gid)
        os.chmod(path, m.mode)
        return
    path = place(root, m.name)
    if m.issym():
        if os.path.isdir(path) and not os.path.islink(path):
            # As dpkg does: a folder that stands is kept (another package's files are in it).
            print('image.py: kept the folder %s over a link to %s' % (m.name, m.linkname),
                  file=sys.stderr)
            return
        clear(path)
        os.symlink(m.linkname, path)
        owner(path, m.uid, m.gid)
    elif m.islnk():
        source = place(root, m.linkname)
        clear(path)
        os.link(source, path, follow_symlinks=False)
    elif m.isfile():
        clear(path)
        fd = open_new(path, m.mode)
        with os.fdopen(fd, 'wb') as out:
            if m.issparse():
                shutil.copyfileobj(tar.extractfile(m), out, 1 << 20)
            else:
                # The bytes copied by the kernel, from the tar file straight into the image.
                left, at = m.size, m.offset_data
                while left:
                    n = os.copy_file_range(tar.fileobj.fileno(), out.fileno(), left, at)
                    if n == 0:
                        raise ImageError('%s: the package ends inside it' % m.name)
                    left, at = left - n, at + n
            owner(path, m.uid, m.gid)
            os.fchmod(out.fileno(), m.mode)  # after chown, which clears the setuid bits
    else:
        raise ImageError('%s: a kind of member the guest does not need (%s)' % (m.name, m.type))
    os.utime(path, (m.mtime, m.mtime), follow_symlinks=False)


def unpack(root, debs):
    # The packages are decompressed three at a time, a few ahead (each a tar file beside the
    # root), and unpacked one after another in their order.
    with tempfile.TemporaryDirectory(dir=os.path.dirname(root)) as tmp, \
            ThreadPoolExecutor(3) as pool:
        def tar_of(deb):
            path = os.path.join(tmp, os.path.basename(deb) + '.tar')
            with open(path, 'wb') as out:
                if subprocess.run(['dpkg-deb', '--fsys-tarfile', deb], stdout=out).returncode:
                    raise ImageError('dpkg-deb could not read ' + deb)
            return path
        ahead = 6
        tars = [pool.submit(tar_of, deb) for deb in debs[:ahead]]
        for i in range(len(debs)):
            if i + ahead < len(debs):
                tars.append(pool.submit(tar_of, debs[i + ahead]))
            path = tars[i].result()
            with tarfile.open(path, 'r:') as tar:
                for m in tar:
                    unpack_member(root, tar, m)
            os.unlink(path)


def write(root, path, data, mode):
    path = place(root, path)
    clear(path)
    fd = open_new(path, mode)
    with os.fdopen(fd, 'wb') as out:
        out.write(data)
        os.fchmod(out.fileno(), mode)


def remove(root, path):
    path = os.path.join(resolve(root, os.path.dirname(path.rstrip('/'))),
                        os.path.basename(path.rstrip('/')))
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)  # which never follows a link below
    elif os.path.lexists(path):
        os.unlink(path)


def main(argv):
    root, command, args = os.path.abspath(argv[1]), argv[2], argv[3:]
    if command == 'unpack':
        unpack(root, args)
    elif command == 'write':
        write(root, args[0], sys.stdin.buffer.read(), int(args[1], 8) if len(args) > 1 else 0o644)
    elif command == 'copy':
        with open(args[0], 'rb') as f:
            write(root, args[1], f.read(), int(args[2], 8) if len(args) > 2 else 0o644)
    elif command == 'link':
        for target, link in zip(args[::2], args[1::2]):
            path = place(root, link)
            clear(path)
            os.symlink(target, path)
    elif command == 'remove':
        for a in args:
            remove(root, a)
    elif command == 'resolve':
        print(resolve(root, args[0]))
    else:
        raise SystemExit('usage: image.py ROOT unpack|write|copy|link|remove|resolve ...')


if __name__ == '__main__':
    try:
        main(sys.argv)
    except (ImageError, OSError) as e:
        raise SystemExit('image.py: %s' % e)
