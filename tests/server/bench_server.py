#!/usr/bin/env python3
"""Answers per second of the reference update server on nginx with php-fpm (Debian's stock
settings, hosts.py), on loopback inside the network sandbox, measured with wrk:

    bench_server.py SERVER_DIR KEYS_DIR [SECONDS]

the signed script, the unsigned script, and pre-signed answers as static files
(presigned-nginx.conf). Each run: wrk with 2 threads and 16 connections for SECONDS (default 10)
against 127.0.0.1 only, after a 2 s warm-up; every answer checked to be the expected one first.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hosts  # noqa: E402
import test_server  # noqa: E402

HOST = test_server.HOST


def wrk(port, target, seconds):
    r = subprocess.run(['wrk', '-t2', '-c16', '-d%ds' % seconds, '--latency', '-H', 'Host: ' + HOST,
                        'http://127.0.0.1:%d%s' % (port, target)],
                       capture_output=True, text=True, check=True)
    rate = re.search(r'Requests/sec:\s+([0-9.]+)', r.stdout)
    errors = re.search(r'Non-2xx or 3xx responses: (\d+)|Socket errors', r.stdout)
    if not rate or errors:
        raise RuntimeError(r.stdout)
    latency = re.search(r'\n\s+50%\s+(\S+)', r.stdout).group(1)
    return float(rate.group(1)), latency


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    server_dir, keys_dir = sys.argv[1], sys.argv[2]
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    if not 1 <= seconds <= 60:
        sys.exit('SECONDS: 1 to 60')
    test_server.SERVER_DIR = server_dir
    root = test_server.temporary_root()
    host = hosts.Nginx(root, server_dir)
    try:
        key = os.path.join(root, 'test-p256.pem')
        shutil.copyfile(os.path.join(keys_dir, 'test-p256.pem'), key)
        if os.getuid() == 0:
            os.chown(key, hosts.UNPRIVILEGED, hosts.UNPRIVILEGED)
        os.chmod(key, 0o600)
        release = dict(latest_version='1.2', target=test_server.TARGET,
                       message=test_server.MESSAGE, mode='MB_YESNO')
        signed = test_server.ini(**release, private_key=key, validity_seconds=86400, hosts=HOST)
        targets = {'signed script': host.case('signed', signed),
                   'unsigned script': host.case('unsigned', test_server.ini(**release))}
        folder = os.path.join(root, 'presigned')
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        config = os.path.join(root, 'presign.ini')
        hosts.write(config, signed)
        subprocess.run(['php', os.path.join(server_dir, 'checknewupdates.php'), 'presign',
                        folder, '1.0'], env=dict(os.environ, KORVAN_CNU_CONFIG=config), check=True)
        targets['static pre-signed file'] = host.static_case(folder)
        host.start()
        for name, target in targets.items():
            target += '?version=1.0'
            port = host.port_of(target)
            status, _, body = test_server.raw_get(port, target)
            fields = body.split(b'~')
            if status != 200 or fields[0] != b'OK' or len(fields) != (4 if 'unsigned' in name
                                                                     else 6):
                raise RuntimeError('%s: %d %r' % (name, status, body))
            wrk(port, target, 2)
            rate, latency = wrk(port, target, seconds)
            print('nginx + php-fpm, %s: %.0f requests/s (median latency %s, 16 connections, '
                  '%d s)' % (name, rate, latency, seconds), flush=True)
    finally:
        host.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    main()
