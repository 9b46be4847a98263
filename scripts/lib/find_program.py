"""The programs the tests start, found where Debian installs them whatever the caller's PATH.

Debian puts the servers the suites run (nginx, apache2, lighttpd, php-fpm8.2) and tools like
mkfs.ext4 in /usr/sbin, which is on root's PATH and the one sudo gives, but not on the PATH of a
normal user's login shell. So a program is looked up on PATH first (a newer one there wins), then
in the system's sbin folders; when it is in none, the error names the program and every folder
looked in, in order. scripts/lib/find_program.sh does the same for the shell scripts.

    from find_program import find_program, ProgramMissing
    subprocess.Popen([find_program('nginx'), '-c', conf])
"""
import os

SBIN_DIRS = ('/usr/local/sbin', '/usr/sbin', '/sbin')


class ProgramMissing(FileNotFoundError):
    """A program in none of the folders looked in; str() says which program and where."""


def _executable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def folders(path=None, sbin_dirs=SBIN_DIRS):
    """The folders looked in, in order: PATH's (the environment's unless given), then SBIN_DIRS."""
    if path is None:
        path = os.environ.get('PATH', os.defpath)
    seen = []
    for d in path.split(os.pathsep) + list(sbin_dirs):
        if d and d not in seen:
            seen.append(d)
    return seen


def find_program(name, path=None, sbin_dirs=SBIN_DIRS, hint=''):
    """NAME's full path (NAME itself when it holds a slash and is executable); ProgramMissing,
    naming NAME, HINT (what provides it) and the folders looked in, when there is none."""
    if os.sep in name:
        if _executable(name):
            return name
        raise ProgramMissing('%s: not an executable file%s' % (name, ' (%s)' % hint if hint else ''))
    dirs = folders(path, sbin_dirs)
    for d in dirs:
        candidate = os.path.join(d, name)
        if _executable(candidate):
            return candidate
    raise ProgramMissing('no program %s%s: looked in %s' % (name, ' (%s)' % hint if hint else '',
                                                             ', '.join(dirs)))
