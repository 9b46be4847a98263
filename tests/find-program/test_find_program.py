"""Rows for scripts/lib/find_program.py and find_program.sh, the same table for both.

    test_find_program.py python|shell

Each row makes throw-away folders standing in for PATH's and for the sbin folders (the real ones
are the default of both helpers; here they are replaced so the rows do not depend on what the
machine has installed), puts the row's files there, and looks a name up with PATH set to the
row's folders only, as a normal user's login shell lacks /usr/sbin."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIB = os.path.join(REPO, 'scripts', 'lib')
sys.path.insert(0, LIB)
import find_program as helper  # noqa: E402

# Found before the rows set PATH to their own folders.
BASH = shutil.which('bash')

# files: {folder: {name: mode}}; path: the folders PATH holds; sbin: the sbin folders looked in
# after it; name: what is looked up (nginx unless given; a name with a slash is a path under the
# row's folder, taken as it is); then what the look-up gives: the folder it finds the name in, or
# None for a miss, and refused: the miss's message, where it is not the folders looked in.
ROWS = {
    'on_path': dict(files={'bin': {'nginx': 0o755}}, path=['bin'], sbin=['sbin'],
                    found='bin'),
    # The case a normal user meets: Debian's server in /usr/sbin, PATH without it.
    'only_in_sbin': dict(files={'sbin': {'nginx': 0o755}}, path=['bin', 'games'],
                         sbin=['local-sbin', 'sbin'], found='sbin'),
    'path_before_sbin': dict(files={'bin': {'nginx': 0o755}, 'sbin': {'nginx': 0o755}},
                             path=['bin'], sbin=['sbin'], found='bin'),
    'sbin_in_order': dict(files={'local-sbin': {'nginx': 0o755}, 'sbin': {'nginx': 0o755}},
                          path=['bin'], sbin=['local-sbin', 'sbin'], found='local-sbin'),
    'not_executable_passed_over': dict(files={'bin': {'nginx': 0o644}, 'sbin': {'nginx': 0o755}},
                                       path=['bin'], sbin=['sbin'], found='sbin'),
    'folder_of_that_name_passed_over': dict(files={'bin': {'nginx/': 0}, 'sbin': {'nginx': 0o755}},
                                            path=['bin'], sbin=['sbin'], found='sbin'),
    'missing': dict(files={'bin': {'other': 0o755}}, path=['bin', 'games'],
                    sbin=['local-sbin', 'sbin'], found=None),
    'missing_empty_path': dict(files={}, path=[], sbin=['sbin'], found=None),
    # A path is used as it is, never searched for, and only when it is an executable file.
    'path_executable': dict(files={'opt': {'nginx': 0o755}, 'bin': {'nginx': 0o755}},
                            path=['bin'], sbin=['sbin'], name='opt/nginx', found='opt'),
    'path_not_executable': dict(files={'opt': {'nginx': 0o644}, 'bin': {'nginx': 0o755}},
                                path=['bin'], sbin=['sbin'], name='opt/nginx', found=None,
                                refused='opt/nginx: not an executable file (a hint)'),
    'path_to_a_folder': dict(files={'opt': {'nginx/': 0}, 'bin': {'nginx': 0o755}},
                             path=['bin'], sbin=['sbin'], name='opt/nginx', found=None,
                             refused='opt/nginx: not an executable file (a hint)'),
}


def look_up(impl, name, path, sbin):
    """(full path or None, message on a miss) through the implementation IMPL; SBIN None: the
    helper's own sbin folders."""
    if impl == 'python':
        kw = {} if sbin is None else dict(sbin_dirs=sbin)
        try:
            return helper.find_program(name, path=path, hint='a hint', **kw), ''
        except helper.ProgramMissing as e:
            return None, str(e)
    script = '. "$1"; find_program_sbin_dirs=("${@:3}"); find_program "$2" "a hint"'
    if sbin is None:
        script = '. "$1"; find_program "$2" "a hint"'
    r = subprocess.run([BASH, '-c', script, 'bash', os.path.join(LIB, 'find_program.sh'), name]
                       + (sbin or []), env=dict(os.environ, PATH=path), capture_output=True,
                       text=True)
    if r.returncode == 0:
        assert r.stderr == '', r.stderr
        return r.stdout.rstrip('\n'), ''
    assert r.stdout == '', r.stdout
    return None, r.stderr.strip()


class FindProgram(unittest.TestCase):
    impl = 'python'

    def test_rows(self):
        for name, row in ROWS.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                for folder, files in row['files'].items():
                    os.makedirs(os.path.join(d, folder), exist_ok=True)
                    for f, mode in files.items():
                        p = os.path.join(d, folder, f)
                        if f.endswith('/'):
                            os.makedirs(p)
                            continue
                        with open(p, 'w') as fh:
                            fh.write('#!/bin/sh\n')
                        os.chmod(p, mode)
                path = [os.path.join(d, f) for f in row['path']]
                sbin = [os.path.join(d, f) for f in row['sbin']]
                name = row.get('name', 'nginx')
                if '/' in name:
                    name = os.path.join(d, name)
                found, message = look_up(self.impl, name, os.pathsep.join(path), sbin)
                if row['found']:
                    self.assertEqual(found, os.path.join(d, row['found'], 'nginx'))
                    continue
                self.assertIsNone(found)
                if 'refused' in row:
                    self.assertEqual(message, os.path.join(d, row['refused']))
                    continue
                # The program, what provides it, and every folder looked in, in order.
                self.assertIn('nginx (a hint)', message)
                self.assertIn('looked in ' + ', '.join(path + sbin), message)

    def test_default_sbin_folders(self):
        # The folders Debian installs system programs in, after PATH, whatever PATH holds.
        found, message = look_up(self.impl, 'korvan-no-such-program', '/nonexistent', None)
        self.assertIsNone(found)
        self.assertTrue(message.endswith(
            'looked in /nonexistent, /usr/local/sbin, /usr/sbin, /sbin'), message)


if __name__ == '__main__':
    FindProgram.impl = sys.argv.pop(1)
    assert FindProgram.impl in ('python', 'shell')
    unittest.main()
