#!/usr/bin/env python3
"""The reference update server (server/checknewupdates.php) under `php -S` on a free loopback port.

    test_server.py SERVER_DIR KEYS_DIR [--cnu-fetch PATH]

Each case gets a folder of its own in the web root, holding a copy of the script and the config
of that case; the keys live beside the web root, never in it. PHP runs with display_errors on and
no output buffering, as a careless host would have it, so that any error text would reach a body.
As root, PHP runs as an unprivileged user, so that a file with mode 0000 is truly unreadable.
Every signed answer is checked with the openssl tool on the rebuilt message, and, given
--cnu-fetch, with the launcher's own verifier as well.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import signed_answer  # noqa: E402

SERVER_DIR = KEYS_DIR = CNU_FETCH = None
HOST = 'public.korvan.updates.korvan.example'
TARGET = 'https://www.korvan.example/download/'
MESSAGE = 'Korvan 1.2 is out. Open the download page?'
VALIDITY = 3600
UNPRIVILEGED = 65534


def ini(**values):
    return ''.join('%s = "%s"\n' % (k, v) for k, v in values.items() if v is not None)


class PhpServer:
    """php -S over a throw-away web root; keys in a folder beside it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix='cnu-server-')
        os.chmod(self.root, 0o755)
        self.www = os.path.join(self.root, 'www')
        self.keys = os.path.join(self.root, 'keys')
        os.makedirs(self.www)
        os.makedirs(self.keys)
        os.chmod(self.www, 0o755)
        os.chmod(self.keys, 0o755)
        self.proc = None

    def key(self, name, text=None, mode=0o600, source=None):
        """A key file in the keys folder, owned by the server's user, with the given mode."""
        path = os.path.join(self.keys, name)
        if source:
            shutil.copyfile(source, path)
        else:
            with open(path, 'w') as f:
                f.write(text)
        self._own(path)
        os.chmod(path, mode)
        return path

    def case(self, name, config=None, config_mode=0o644):
        """Folder NAME with the script and, unless None, the config text; returns the path."""
        folder = os.path.join(self.www, name)
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        shutil.copyfile(os.path.join(SERVER_DIR, 'checknewupdates.php'),
                        os.path.join(folder, 'checknewupdates.php'))
        if config is not None:
            path = os.path.join(folder, 'checknewupdates.ini')
            with open(path, 'w') as f:
                f.write(config)
            self._own(path)
            os.chmod(path, config_mode)
        return '/%s/checknewupdates.php' % name

    def _own(self, path):
        if os.getuid() == 0:
            os.chown(path, UNPRIVILEGED, UNPRIVILEGED)

    def start(self):
        sock = socket.socket()
        sock.bind(('127.0.0.1', 0))
        self.port = sock.getsockname()[1]
        sock.close()
        cmd = ['php', '-d', 'display_errors=1', '-d', 'display_startup_errors=1',
               '-d', 'error_reporting=-1', '-d', 'html_errors=1', '-d', 'output_buffering=0',
               '-S', '127.0.0.1:%d' % self.port, '-t', self.www]
        if os.getuid() == 0:
            cmd = ['setpriv', '--reuid=%d' % UNPRIVILEGED, '--regid=%d' % UNPRIVILEGED,
                   '--clear-groups', '--'] + cmd
        self.log = open(os.path.join(self.root, 'php.log'), 'wb')
        self.proc = subprocess.Popen(cmd, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=self.root)
        for _ in range(100):
            try:
                socket.create_connection(('127.0.0.1', self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError('php -S did not start')

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(10)
            self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def get(self, target, host=HOST, version='HTTP/1.1'):
        """The raw reply to one GET, like the launcher's: (status, headers, body)."""
        lines = ['GET %s %s' % (target, version)]
        if host is not None:
            lines.append('Host: ' + host)
        lines += ['Accept: text/html, */*', 'Accept-Encoding: identity',
                  'User-Agent: Mozilla/3.0 (compatible; Indy Library)']
        request = ('\r\n'.join(lines) + '\r\n\r\n').encode('latin-1')
        with socket.create_connection(('127.0.0.1', self.port), timeout=10) as s:
            s.sendall(request)
            reply = b''
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
        head, _, body = reply.partition(b'\r\n\r\n')
        head = head.decode('latin-1').split('\r\n')
        status = int(head[0].split()[1])
        headers = [tuple(h.split(':', 1)) for h in head[1:]]
        return status, [(k.strip().lower(), v.strip()) for k, v in headers], body


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PhpServer()
        cls.test_key = cls.server.key('test-p256.pem',
                                      source=os.path.join(KEYS_DIR, 'test-p256.pem'))
        cls.other_key = os.path.join(KEYS_DIR, 'other-p256.pem')
        cls.make_cases()
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    @classmethod
    def make_cases(cls):
        s = cls.server
        signed = dict(latest_version='1.2', target=TARGET, message=MESSAGE, mode='MB_YESNO',
                      private_key=cls.test_key, validity_seconds=VALIDITY)
        unsigned = dict(signed, private_key=None, validity_seconds=None)

        def config(base, **changes):
            return ini(**dict(base, **changes))
        cls.paths = {
            'signed': s.case('signed', config(signed)),
            'unsigned': s.case('unsigned', config(unsigned)),
            'info': s.case('info', config(unsigned, mode='INFO')),
            'empty_key': s.case('empty_key', config(unsigned, private_key='')),
            'relative_key': s.case('relative_key',
                                   config(signed, private_key='../../keys/test-p256.pem')),
            'latest_1.10': s.case('latest_1.10', config(signed, latest_version='1.10')),
            'latest_1.9': s.case('latest_1.9', config(signed, latest_version='1.9')),
            'hosts': s.case('hosts', config(signed, hosts='pro.korvan.updates.korvan.example, '
                                                         + HOST)),
        }
        with open(os.path.join(SERVER_DIR, 'config.sample.ini')) as f:
            sample = re.sub(r'(?m)^private_key = .*$', 'private_key = "%s"' % cls.test_key,
                            f.read())
        cls.paths['sample'] = s.case('sample', sample)

        rsa = subprocess.run(['openssl', 'genpkey', '-algorithm', 'RSA',
                              '-pkeyopt', 'rsa_keygen_bits:1024'],
                             capture_output=True, text=True, check=True).stdout
        p384 = subprocess.run(['openssl', 'genpkey', '-algorithm', 'EC',
                               '-pkeyopt', 'ec_paramgen_curve:P-384'],
                              capture_output=True, text=True, check=True).stdout
        k256 = subprocess.run(['openssl', 'genpkey', '-algorithm', 'EC',
                               '-pkeyopt', 'ec_paramgen_curve:secp256k1'],
                              capture_output=True, text=True, check=True).stdout
        with open(cls.test_key) as f:
            good = f.read()
        encrypted = subprocess.run(['openssl', 'pkey', '-aes256', '-passout', 'pass:secret'],
                                   input=good, capture_output=True, text=True, check=True).stdout
        public = subprocess.run(['openssl', 'pkey', '-pubout'], input=good,
                                capture_output=True, text=True, check=True).stdout
        broken_keys = {
            'missing': os.path.join(s.keys, 'no-such.pem'),
            'unreadable': s.key('unreadable.pem', good, mode=0o000),
            'garbage': s.key('garbage.pem', '-----BEGIN PRIVATE KEY-----\nAAAA\n'
                                            '-----END PRIVATE KEY-----\n'),
            'rsa': s.key('rsa.pem', rsa),
            'p384': s.key('p384.pem', p384),
            'secp256k1': s.key('secp256k1.pem', k256),
            'encrypted': s.key('encrypted.pem', encrypted),
            'public_only': s.key('public.pem', public),
            'a_folder': s.keys,
        }
        # Every one of these must be answered "NO", byte for byte.
        cls.broken = {
            'config_missing': s.case('config_missing', None),
            'config_unreadable': s.case('config_unreadable', config(signed), config_mode=0),
            'config_empty': s.case('config_empty', ''),
            'config_syntax': s.case('config_syntax', '[release\nlatest_version = "1.2\n'),
            'config_binary': s.case('config_binary', '\x00\xff\xfe garbage = = ='),
            'no_latest_version': s.case('no_latest_version', config(signed, latest_version=None)),
            'latest_not_a_version': s.case('latest_not_a_version',
                                           config(signed, latest_version='1.x')),
            'no_target': s.case('no_target', config(signed, target=None)),
            'empty_target': s.case('empty_target', config(signed, target='')),
            'tilde_in_target': s.case('tilde_in_target', config(signed, target='http://a/~b')),
            'tilde_in_message': s.case('tilde_in_message', config(signed, message='a~b')),
            'no_message': s.case('no_message', config(signed, message=None)),
            'mode_typo': s.case('mode_typo', config(signed, mode='MB_YESNO ')),
            'mode_lower': s.case('mode_lower', config(signed, mode='mb_yesno')),
            'no_mode': s.case('no_mode', config(signed, mode=None)),
            'no_validity': s.case('no_validity', config(signed, validity_seconds=None)),
            'validity_zero': s.case('validity_zero', config(signed, validity_seconds='0')),
            'validity_negative': s.case('validity_negative',
                                        config(signed, validity_seconds='-60')),
            'validity_text': s.case('validity_text', config(signed, validity_seconds='a day')),
            'validity_past_2286': s.case('validity_past_2286',
                                         config(signed, validity_seconds='9999999999')),
        }
        for name, path in broken_keys.items():
            cls.broken['key_' + name] = s.case('key_' + name, config(signed, private_key=path))

    # --- helpers

    def answer(self, case, version='1.0', query=None, host=HOST, http='HTTP/1.1'):
        """The body for CASE, after checking the reply's framing: 200, exact Content-Length."""
        target = self.paths.get(case) or self.broken[case]
        target += '?' + (query if query is not None else 'version=' + version)
        status, headers, body = self.server.get(target, host=host, version=http)
        self.assertEqual(status, 200)
        names = [k for k, _ in headers]
        self.assertEqual(names.count('content-length'), 1, headers)
        self.assertNotIn('transfer-encoding', names)
        self.assertNotIn('content-encoding', names)
        self.assertEqual(int(dict(headers)['content-length']), len(body))
        self.assertEqual(dict(headers)['content-type'], 'text/plain')
        return target, body

    def assertSignedOffer(self, case, version='1.0', target=TARGET, message=MESSAGE,
                          mode='MB_YESNO', validity=VALIDITY):
        before = int(time.time())
        path, body = self.answer(case, version)
        after = int(time.time())
        fields = body.split(b'~')
        self.assertEqual(len(fields), 6, body)
        self.assertEqual(fields[:4], [b'OK', target.encode(), message.encode(), mode.encode()])
        self.assertRegex(fields[4], rb'\A[0-9]{10}\Z')
        self.assertTrue(before + validity <= int(fields[4]) <= after + validity, fields[4])
        self.assertRegex(fields[5], rb'\A[0-9a-f]{128}\Z')
        url = ('http://%s%s' % (HOST, path)).encode()
        msg = signed_answer.message(url, fields[:4], fields[4])
        self.assertTrue(signed_answer.verify(self.test_key, msg, fields[5].decode()),
                        'the signature does not hold for ' + url.decode())
        return url, fields

    # --- the cases

    def test_versions(self):
        offered = {'older_minor': ('signed', '1.1'), 'older_major': ('signed', '0.99'),
                   'oldest': ('signed', '0.0'), 'zeros_before_digits': ('signed', '01.01'),
                   'minor_9_below_10': ('latest_1.10', '1.9'),
                   'major_below': ('latest_1.10', '0.10')}
        for name, (case, version) in offered.items():
            with self.subTest(name):
                self.assertSignedOffer(case, version)
        refused = {'same': ('signed', '1.2'), 'newer_minor': ('signed', '1.3'),
                   'newer_major': ('signed', '2.0'), 'minor_10_above_9': ('latest_1.9', '1.10'),
                   'same_1.10': ('latest_1.10', '1.10'), 'huge': ('signed', '4294967295.0')}
        for name, (case, version) in refused.items():
            with self.subTest(name):
                self.assertEqual(self.answer(case, version)[1], b'NO')

    def test_malformed_versions(self):
        queries = {'no_query': '', 'no_version': 'v=1.0', 'empty': 'version=',
                   'major_only': 'version=1', 'three_parts': 'version=1.0.0',
                   'letters': 'version=a.b', 'trailing_dot': 'version=1.',
                   'leading_dot': 'version=.1', 'negative': 'version=-1.0',
                   'plus': 'version=%2B1.0', 'space': 'version=%201.0',
                   'line_break': 'version=1.0%0D%0A', 'nul': 'version=1.0%00',
                   'array': 'version[]=1.0', 'eleven_digits': 'version=12345678901.0',
                   'comma': 'version=1,0'}
        for name, query in queries.items():
            with self.subTest(name):
                self.assertEqual(self.answer('signed', query=query)[1], b'NO')

    def test_unsigned_offers(self):
        rows = {'yes_no': ('unsigned', 'MB_YESNO'), 'info': ('info', 'INFO'),
                'empty_key_path': ('empty_key', 'MB_YESNO')}
        for name, (case, mode) in rows.items():
            with self.subTest(name):
                self.assertEqual(self.answer(case)[1],
                                 ('OK~%s~%s~%s' % (TARGET, MESSAGE, mode)).encode())
                self.assertEqual(self.answer(case, '1.2')[1], b'NO')

    def test_signed_offer_covers_the_query_url(self):
        url, fields = self.assertSignedOffer('signed')
        msg = signed_answer.message(url, fields[:4], fields[4])
        self.assertFalse(signed_answer.verify(self.other_key, msg, fields[5].decode()))
        for name, other in {'host': url.replace(b'public.', b'pro.'),
                            'version': url.replace(b'version=1.0', b'version=1.1'),
                            'path': url.replace(b'/signed/', b'/unsigned/')}.items():
            with self.subTest(name):
                msg = signed_answer.message(other, fields[:4], fields[4])
                self.assertFalse(signed_answer.verify(self.test_key, msg, fields[5].decode()))
        # A host with a port is part of the URL as the launcher sends it.
        _, body = self.answer('signed', host='updates.example:8080')
        fields = body.split(b'~')
        msg = signed_answer.message(
            b'http://updates.example:8080' + self.paths['signed'].encode() + b'?version=1.0',
            fields[:4], fields[4])
        self.assertTrue(signed_answer.verify(self.test_key, msg, fields[5].decode()))

    def test_signed_offer_variants(self):
        rows = {'relative_key_path': 'relative_key', 'shipped_sample_config': 'sample'}
        for name, case in rows.items():
            with self.subTest(name):
                if case == 'sample':
                    self.assertSignedOffer(case, target='https://www.korvan.example/download/',
                                           message='Korvan 1.1 is out. Open the download page?',
                                           validity=86400)
                else:
                    self.assertSignedOffer(case)

    def test_signed_only_for_the_configured_hosts(self):
        self.assertSignedOffer('hosts')
        for name, host in {'another_licence': 'enterprise.korvan.updates.korvan.example',
                           'other_case': HOST.upper(), 'with_a_port': HOST + ':80'}.items():
            with self.subTest(name):
                self.assertEqual(self.answer('hosts', host=host)[1], b'NO')

    def test_signed_needs_a_host(self):
        self.assertEqual(self.answer('signed', http='HTTP/1.0', host=None)[1], b'NO')

    def test_broken_config_or_key_answers_no(self):
        for name in self.broken:
            with self.subTest(name):
                self.assertEqual(self.answer(name)[1], b'NO')

    def test_cnu_fetch_accepts_the_signed_answer(self):
        if not CNU_FETCH:
            self.skipTest('no cnu-fetch with --key in this build')
        url = 'http://127.0.0.1:%d%s?version=1.0' % (self.server.port, self.paths['signed'])
        rows = {'right_key': (signed_answer.public_hex(self.test_key), 0, 'signature: valid'),
                'other_key': (signed_answer.public_hex(self.other_key), 1,
                              'signature: invalid')}
        for name, (key, status, verdict) in rows.items():
            with self.subTest(name):
                r = subprocess.run([CNU_FETCH, '--key', key, url], capture_output=True)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertTrue(r.stderr.decode().startswith(verdict), r.stderr)
                fields = r.stdout.split(b'~')
                self.assertEqual(len(fields), 6, r.stdout)
                self.assertEqual(fields[:4], [b'OK', TARGET.encode(), MESSAGE.encode(),
                                              b'MB_YESNO'])

    def test_cnu_fetch_checks_the_url_as_sent(self):
        """A query URL without a path: the request line carries "/?version=1.0", the server signs
        that, and cnu-fetch --key, like the launcher, checks the URL as sent, not as written."""
        if not CNU_FETCH:
            self.skipTest('no cnu-fetch with --key in this build')
        www = self.server.www
        shutil.copyfile(os.path.join(SERVER_DIR, 'checknewupdates.php'),
                        os.path.join(www, 'index.php'))
        host = '127.0.0.1:%d' % self.server.port
        with open(os.path.join(www, 'checknewupdates.ini'), 'w') as f:
            f.write(ini(latest_version='1.2', target=TARGET, message=MESSAGE, mode='MB_YESNO',
                        private_key=self.test_key, validity_seconds=VALIDITY, hosts=host))
        keys = signed_answer.public_hex(self.other_key) + ' ' + signed_answer.public_hex(
            self.test_key)
        for name, url in {'no_path': 'http://%s?version=1.0' % host,
                          'root_path': 'http://%s/?version=1.0' % host}.items():
            with self.subTest(name):
                r = subprocess.run([CNU_FETCH, '--key', keys, url], capture_output=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b'signature: valid\n')
                self.assertEqual(len(r.stdout.split(b'~')), 6, r.stdout)


class ScriptFileTest(unittest.TestCase):
    def test_nothing_stray_around_the_code(self):
        with open(os.path.join(SERVER_DIR, 'checknewupdates.php'), 'rb') as f:
            text = f.read()
        self.assertTrue(text.startswith(b'<?php\n'), 'a byte-order mark or text before the tag')
        self.assertNotIn(b'?>', text, 'a closing tag lets stray bytes into the answer')
        lint = subprocess.run(['php', '-l', os.path.join(SERVER_DIR, 'checknewupdates.php')],
                              capture_output=True, text=True)
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)


if __name__ == '__main__':
    args = sys.argv[1:]
    if '--cnu-fetch' in args:
        i = args.index('--cnu-fetch')
        CNU_FETCH = args[i + 1]
        del args[i:i + 2]
    if len(args) < 2:
        sys.exit(__doc__)
    SERVER_DIR, KEYS_DIR = os.path.abspath(args[0]), os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0], '-v'] + args[2:])
