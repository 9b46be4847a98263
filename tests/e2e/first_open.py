#!/usr/bin/env python3
# first_open.py FOLDER OUTFILE: writes OUTFILE.ready once it watches, then the Unix time in ms at
# which anything first opened FOLDER or read it (inotify), into OUTFILE. Gives up after 10 min,
# the rows' own time-out: it is started before the watchers and the launcher, whose first Wine
# programs take a minute or more on a loaded machine (the 32-bit machine's rows side by side).
import ctypes, os, select, sys, time

IN_ACCESS, IN_OPEN = 0x001, 0x020
folder, out = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(0)
if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_ACCESS | IN_OPEN) < 0:
    sys.exit("first_open: cannot watch %s (errno %d)" % (folder, ctypes.get_errno()))
open(out + '.ready', 'w').close()
ready, _, _ = select.select([fd], [], [], 600)
if not ready:
    sys.exit(1)
when = int(time.time() * 1000)
with open(out + '.part', 'w') as f:
    f.write('%d\n' % when)
os.replace(out + '.part', out)
