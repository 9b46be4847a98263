#!/usr/bin/env python3
"""The reference update server (server/checknewupdates.php) under one web server from hosts.py.

    test_server.py SERVER_DIR KEYS_DIR [--host NAME] [--cnu-fetch PATH]

NAME is php_s (the default: php -S on a free loopback port, display_errors on and no output
buffering, as a careless host would have it, so that any error text would reach a body),
apache_mod_php, apache_fpm, nginx_fpm or lighttpd_cgi (on 127.0.0.1:80, so in the network
sandbox only; their stock Debian settings, PHP with its stock php.ini).
Each case gets a folder of its own in the web root, holding a copy of the script and the config
of that case; the keys live beside the web root, never in it. As root, PHP runs as an
unprivileged user, so that a file with mode 0000 is truly unreadable. Every signed answer is
checked with the openssl tool on the rebuilt message, and, given --cnu-fetch, with the launcher's
own verifier as well; every failure of the set-up must leave its line in the host's error log.
"""
import http.client
import os
import random
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hosts  # noqa: E402
import offer_rules  # noqa: E402
import readme_snippets  # noqa: E402
import signed_answer  # noqa: E402

SERVER_DIR = KEYS_DIR = CNU_FETCH = None
HOST_NAME = 'php_s'
HOST = 'public.korvan.updates.korvan.example'
TARGET = 'https://www.korvan.example/download/'
MESSAGE = 'Korvan 1.2 is out. Open the download page?'
VALIDITY = 3600
UNPRIVILEGED = 65534
SCRIPT = 'checknewupdates.php'
# Another host name the signed cases are configured for: one with a port.
PORT_HOST = 'updates.example:8080'
# What the certificate the test makes for the hosts that speak TLS names.
TLS_NAMES = [HOST, '*.korvan.updates.korvan.example']
# config.sample.ini's message.
SAMPLE_MESSAGE = 'Korvan 1.1 is out. Open the download page?'
# The per-language messages of the cases with languages (UTF-8), and the one a list without a
# match gets. Greek's starts with a byte-order mark: the maker's text, sent as it is.
LANGUAGE_MESSAGES = {
    'en': 'Korvan 1.2 is available. Open the download page?',
    'de': 'Korvan 1.2 ist erschienen. Downloadseite öffnen?',
    'pt-BR': 'O Korvan 1.2 está disponível. Abrir a página de download?',
    'pt': 'O Korvan 1.2 já saiu. Abrir a página de transferências?',
    'ja': 'Korvan 1.2 が出ました。ダウンロードページを開きますか?',
    'el': '\ufeffΤο Korvan 1.2 κυκλοφόρησε. Άνοιγμα της σελίδας λήψης;',
}
DEFAULT_LANGUAGE = 'en'
# The lists presign signs for in the static cases.
PRESIGNED_LISTS = ['de-AT,de', 'pt-BR']
# Queries with languages against the presigned files, and the message each gets: the file signed
# for its list, else the one for no list (signed for the query without languages, so a keyed
# launcher refuses it).
PRESIGNED_LANGUAGE_ROWS = {
    'region_then_language': ('de-AT,de', LANGUAGE_MESSAGES['de'], True),
    'region_exact': ('pt-BR', LANGUAGE_MESSAGES['pt-BR'], True),
    'unknown_list': ('fr-FR,fr', MESSAGE, False),
    'same_tags_other_case': ('DE-at,de', MESSAGE, False),
    'no_parameter': (None, MESSAGE, True),
}
# Queries the presigned rules answer NO (version 1.0 has files for the lists above).
PRESIGNED_LANGUAGE_NO = {
    'path_in_languages': 'version=1.0&languages=../../NO',
    'slash_in_languages': 'version=1.0&languages=de/x',
    'escaped_comma': 'version=1.0&languages=de-AT%2Cde',
    'empty_list': 'version=1.0&languages=',
    'list_too_long': 'version=1.0&languages=' + 'a' * 288,
    'languages_first': 'languages=de-AT,de&version=1.0',
    'extra_after': 'version=1.0&languages=de-AT,de&x=1',
    'up_to_date': 'version=1.2&languages=de-AT,de',
    'not_presigned_version': 'version=0.9&languages=de-AT,de',
}


def ini(**values):
    return ''.join('%s = "%s"\n' % (k, v) for k, v in values.items() if v is not None)


def language_keys(messages=None, default=DEFAULT_LANGUAGE):
    """The config keys of per-language MESSAGES (tag -> text) and DEFAULT: for ini(**...)."""
    keys = {'message.' + tag: text for tag, text in (messages or LANGUAGE_MESSAGES).items()}
    keys['default_language'] = default
    return keys


def query(version, languages=None):
    """The launcher's query: with LANGUAGES (a list as sent), &languages=...; None: without."""
    return 'version=' + version + ('' if languages is None else '&languages=' + languages)


def check_presigned_languages(test, body_for, url_for, key, made):
    """PRESIGNED_LANGUAGE_ROWS against a presigned host: BODY_FOR(query) the body, URL_FOR(query)
    the URL it was asked as; MADE the (before, after) times presign ran between."""
    for name, (languages, message, valid) in PRESIGNED_LANGUAGE_ROWS.items():
        with test.subTest(name):
            q = query('1.0', languages)
            fields = body_for(q).split(b'~')
            test.assertEqual(len(fields), 6, fields)
            test.assertEqual(fields[:4], [b'OK', TARGET.encode(), message.encode(), b'MB_YESNO'])
            test.assertTrue(made[0] + VALIDITY <= int(fields[4]) <= made[1] + VALIDITY)
            msg = signed_answer.message(url_for(q).encode(), fields[:4], fields[4])
            test.assertEqual(signed_answer.verify(key, msg, fields[5].decode()), valid, q)
            if not valid:
                # What it is: the answer for no list.
                msg = signed_answer.message(url_for(query('1.0')).encode(), fields[:4],
                                            fields[4])
                test.assertTrue(signed_answer.verify(key, msg, fields[5].decode()), q)
    for name, q in PRESIGNED_LANGUAGE_NO.items():
        with test.subTest(name):
            test.assertEqual(body_for(q), b'NO')


def many_gets(port, target, count, ca=None):
    """The bodies of COUNT GETs of TARGET on one kept-alive connection (over TLS with CA): the
    host draws each request on its own however it arrives, and one handshake keeps this fast."""
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
    try:
        if ca:
            # Set before the first request, the socket is used as it is: TLS for HOST.
            plain = socket.create_connection(('127.0.0.1', port), timeout=10)
            connection.sock = ssl.create_default_context(cafile=ca).wrap_socket(
                plain, server_hostname=HOST)
        bodies = []
        for _ in range(count):
            connection.request('GET', target, headers={'Host': HOST})
            bodies.append(connection.getresponse().read())
        return bodies
    finally:
        connection.close()


def check_drawn_by_the_host(test, bodies_for):
    """The rows of presign_rollout_draws against a host serving them: BODIES_FOR(query, count)
    the bodies of that many queries."""
    for version, prefix in (('1.8', b'first '), ('1.9', b'second ')):
        # A list without files of its own gets the draws of the answer for no list.
        for languages in (None, 'fr'):
            with test.subTest(version=version, languages=languages):
                bodies = set(bodies_for(query(version, languages), 300))
                test.assertEqual(bodies, {prefix + d.encode() for d in '0123456789abcdef'})
    with test.subTest('share'):
        # Half with a list that has its own draw files.
        answers = bodies_for(query('1.7'), 150) + bodies_for(query('1.7', 'de-AT,de'), 150)
        offer = ('OK~%s~%s~%s' % offer_rules.PAID).encode()
        test.assertEqual(set(answers), {b'NO', offer})
        test.assertAlmostEqual(answers.count(offer) / len(answers), 136 / 256, delta=0.15)


def list_of_length(length):
    """A language list the launcher may send, LENGTH characters long (215 to 250 + 37): eight
    tags, seven of 30 letters and the last filling the rest."""
    tags = [c * 30 for c in 'abcdefg'] + ['h' * (length - 7 - 210)]
    assert 1 <= len(tags[-1]) <= 35
    return ','.join(tags)


def presign_language_options():
    return [a for languages in PRESIGNED_LISTS for a in ('--languages', languages)]


def temporary_root():
    """A folder the unprivileged user can reach: under TMPDIR when that is reachable, else /tmp."""
    base = tempfile.gettempdir()
    if os.getuid() == 0 and not hosts.reachable(base):
        base = '/tmp'
    root = tempfile.mkdtemp(prefix='cnu-server-', dir=base)
    os.chmod(root, 0o755)
    return root


class Server:
    """One host over a throw-away web root; keys and outside configs in folders beside it."""

    def __init__(self):
        self.root = temporary_root()
        cls = hosts.HOSTS[HOST_NAME]
        self.tls = hosts.make_tls(os.path.join(self.root, 'tls'), TLS_NAMES) \
            if cls.speaks_tls and not cls.own_ca else None
        self.host = cls(self.root, SERVER_DIR, self.tls)
        self.keys = os.path.join(self.root, 'keys')
        self.etc = os.path.join(self.root, 'etc')
        for d in (self.keys, self.etc):
            os.makedirs(d)
            os.chmod(d, 0o755)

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
        return self.host.case(name, config, config_mode, own=self._own)

    def outside_case(self, name, config):
        """Folder NAME with the script; its config outside the web root, named by the host."""
        path = os.path.join(self.etc, name + '.ini')
        hosts.write(path, config)
        return self.host.variable_case(name, path)

    def _own(self, path):
        if os.getuid() == 0:
            os.chown(path, UNPRIVILEGED, UNPRIVILEGED)

    def start(self):
        try:
            self.host.start()
        except Exception:
            sys.stderr.write(self.host.log_since({}))
            raise
        if self.host.own_ca:
            self.tls = {'ca': self.host.ca}

    def stop(self):
        self.host.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def get(self, target, host=HOST, version='HTTP/1.1', encoding='identity', tls=False,
            extra=()):
        """The raw reply to one GET, like the launcher's: (status, headers, body); over TLS
        (trusting the test's CA only) when TLS."""
        return raw_get(self.host.port_of(target, tls), target, host, version, encoding,
                       self.tls['ca'] if tls else None, extra)


def raw_get(port, target, host=HOST, version='HTTP/1.1', encoding='identity', ca=None, extra=()):
    """The launcher's request byte for byte, unless ENCODING says otherwise, and EXTRA header
    lines (the test hooks'): (status, headers, body). With CA, over TLS to a server whose
    certificate that CA signed for HOST (its name without a port, as SNI)."""
    lines = ['GET %s %s' % (target, version)]
    if host is not None:
        lines.append('Host: ' + host)
    lines += ['Accept: text/html, */*', 'Accept-Encoding: ' + encoding,
              'User-Agent: Mozilla/3.0 (compatible; Indy Library)'] + list(extra)
    request = ('\r\n'.join(lines) + '\r\n\r\n').encode('latin-1')
    # Read as the launcher does, up to the length the reply gives (servers keep HTTP/1.1 open).
    with socket.create_connection(('127.0.0.1', port), timeout=10) as plain:
        s = ssl.create_default_context(cafile=ca).wrap_socket(
            plain, server_hostname=host.split(':')[0]) if ca else plain
        with s:
            s.sendall(request)
            reply = b''
            while b'\r\n\r\n' not in reply:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
            head, _, body = reply.partition(b'\r\n\r\n')
            head = head.decode('latin-1').split('\r\n')
            headers = [tuple(h.split(':', 1)) for h in head[1:]]
            headers = [(k.strip().lower(), v.strip()) for k, v in headers]
            length = dict(headers).get('content-length')
            chunked = 'chunked' in dict(headers).get('transfer-encoding', '')
            while (length is None or len(body) < int(length)) and not (
                    chunked and body.endswith(b'0\r\n\r\n')):
                chunk = s.recv(65536)
                if not chunk:
                    break
                body += chunk
    status = int(head[0].split()[1])
    return status, headers, body


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not hosts.HOSTS[HOST_NAME].serves_script:
            raise unittest.SkipTest('%s serves pre-signed files only' % HOST_NAME)
        cls.server = Server()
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
                      private_key=cls.test_key, validity_seconds=VALIDITY,
                      hosts=HOST + ' ' + PORT_HOST)
        unsigned = dict(signed, private_key=None, validity_seconds=None, hosts=None)
        languages = dict(signed, **language_keys())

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
            # For cnu-fetch, which names the server by its address.
            'fetch': s.case('fetch', config(languages, hosts='127.0.0.1:%d 127.0.0.1'
                                                           % s.host.port)),
            # The config outside the web root, named by the host; the key's relative path
            # counts from the config's folder.
            'outside': s.outside_case('outside', config(signed, private_key='../keys/test-p256.pem')),
            'languages': s.case('languages', config(languages)),
            'languages_unsigned': s.case('languages_unsigned',
                                         config(dict(unsigned, **language_keys()))),
            # An editor's byte-order mark at the start of the file: PHP's ini reader drops it.
            'languages_bom': s.case('languages_bom', '\ufeff' + config(languages)),
            # default_language naming a tag with a region, as its key writes it and in other
            # letter case: both name message.pt-BR.
            'default_region': s.case('default_region',
                                     config(dict(signed, **language_keys(default='pt-BR')))),
            'default_other_case': s.case('default_other_case',
                                         config(dict(signed, **language_keys(default='PT-br')))),
        }
        if s.host.serves_static:
            # Pre-signed answers, one file per query, served by the web server alone.
            folder = os.path.join(s.root, 'presigned')
            os.makedirs(folder)
            os.chmod(folder, 0o755)
            before = int(time.time())
            r = cls.presign(config(languages, hosts=HOST), *presign_language_options(),
                            folder, '1.0', '1.1', '1.2')
            https_folder = None
            if s.tls:
                # For launchers that query over HTTPS: signed for https://, a folder of their own.
                https_folder = os.path.join(s.root, 'presigned-https')
                if not r.returncode:
                    r = cls.presign(config(languages, hosts=HOST), '--https',
                                    *presign_language_options(), https_folder,
                                    '1.0', '1.1', '1.2')
            cls.presigned = (before, int(time.time()))
            if r.returncode:
                raise RuntimeError('presign failed: ' + r.stderr)
            cls.presign_rollout_draws(folder, https_folder)
            cls.paths['static'] = s.host.static_case(folder, https_folder)
        # The README's Apache rules without the line that stops mod_deflate.
        target = s.host.rule_left_out_case('gzip_rule_left_out', config(unsigned),
                                           'SetEnv no-gzip 1')
        if target:
            cls.paths['gzip_rule_left_out'] = target
        prepend = os.path.join(s.etc, 'prepend.php')
        hosts.write(prepend, 'A banner from an auto_prepend_file\n<?php header("X-Banner: 1");\n')
        for name, buffering in {'prepend_buffered': True, 'prepend_unbuffered': False}.items():
            target = s.host.prepend_case(name, config(signed), prepend, buffering)
            if target:
                cls.paths[name] = target
        with open(os.path.join(SERVER_DIR, 'config.sample.ini')) as f:
            sample = re.sub(r'(?m)^private_key = .*$', 'private_key = "%s"' % cls.test_key,
                            f.read())
        cls.paths['sample'] = s.case('sample', sample)
        # The server page's example of per-language messages, in a config of its own.
        cls.readme_messages = dict(re.findall(
            r'(?m)^message\.([\w-]+) = "(.*)"$',
            readme_snippets.snippet(readme_snippets.page(os.path.dirname(SERVER_DIR)), 'ini',
                                    'default_language')))
        cls.paths['readme_languages'] = s.case(
            'readme_languages', config(signed) + readme_snippets.snippet(
                readme_snippets.page(os.path.dirname(SERVER_DIR)), 'ini', 'default_language'))
        # The sample's per-language messages, as a maker would turn them on.
        cls.paths['sample_languages'] = s.case(
            'sample_languages', re.sub(r'(?m)^;(message\.|default_language)', r'\1', sample))
        # The server page's walkthrough, as written but with the test's key and its hooks, and
        # with the line that pauses it; the page's example of offers.
        readme = readme_snippets.page(os.path.dirname(SERVER_DIR))
        walkthrough = 'test_hooks = "on"\n' + readme_snippets.replaced(
            readme_snippets.snippet(readme, 'ini', '[korvan-2.0-public]'),
            [('/etc/korvan-updates/cnu-private.pem', cls.test_key)])
        pause = readme_snippets.snippet(readme, 'ini', 'rollout_paused = "yes"')
        cls.walkthrough = {'offer': walkthrough, 'paused': walkthrough + pause}
        cls.paths['walkthrough'] = s.case('walkthrough', walkthrough)
        cls.paths['walkthrough_paused'] = s.case('walkthrough_paused', walkthrough + pause)
        cls.paths['offers_example'] = s.case('offers_example', readme_snippets.replaced(
            readme_snippets.snippet(readme, 'ini', '[korvan-1.4.9-enterprise]'),
            [('/etc/korvan-updates/cnu-private.pem', cls.test_key)]))
        # Offers per licence and version range, and rollouts.
        rules = offer_rules
        keyed = rules.shared(cls.test_key, VALIDITY)
        unkeyed = rules.shared(None, None)
        cls.paths.update({
            'rules': s.case('rules', rules.config(keyed, rules.rules_offers())),
            'rollout_30': s.case('rollout_30', rules.config(unkeyed, rules.rollout_case('30', '30'))),
            'rollout_paused': s.case('rollout_paused', rules.config(
                keyed, rules.rollout_case('5', paused='yes', key=cls.test_key))),
            'hooks_off': s.case('hooks_off', rules.config(
                rules.shared(None, None, hooks=None),
                rules.rollout_like(rollout_start='2099-01-01T00:00Z'))),
        })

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
        # Every one of these must be answered "NO", byte for byte, and leave one line in the
        # error log with the reason (the text after the row's config).
        rows = {
            'config_missing': (None, 'no such file'),
            'config_unreadable': (config(signed), 'not readable by this user'),
            'config_empty': ('', 'latest_version missing'),
            'config_syntax': ('[release\nlatest_version = "1.2\n', 'syntax error'),
            'config_binary': ('\x00\xff\xfe garbage = = =', 'latest_version missing'),
            'no_latest_version': (config(signed, latest_version=None), 'latest_version missing'),
            'latest_not_a_version': (config(signed, latest_version='1.x'),
                                     'latest_version is not major.minor'),
            'no_target': (config(signed, target=None), 'target missing'),
            'empty_target': (config(signed, target=''), 'target or message unusable'),
            'tilde_in_target': (config(signed, target='http://a/~b'),
                                'target or message unusable'),
            'tilde_in_message': (config(signed, message='a~b'), 'target or message unusable'),
            'no_message': (config(signed, message=None), 'message missing'),
            'mode_typo': (config(signed, mode='MB_YESNO '), 'mode is neither'),
            'mode_lower': (config(signed, mode='mb_yesno'), 'mode is neither'),
            'no_mode': (config(signed, mode=None), 'mode missing'),
            'no_validity': (config(signed, validity_seconds=None), 'validity_seconds missing'),
            'validity_zero': (config(signed, validity_seconds='0'), 'not a positive number'),
            'validity_negative': (config(signed, validity_seconds='-60'),
                                  'not a positive number'),
            'validity_text': (config(signed, validity_seconds='a day'), 'not a positive number'),
            'validity_past_2286': (config(signed, validity_seconds='9999999999'),
                                   'validity_seconds is not a positive number'),
            'key_without_hosts': (config(signed, hosts=''), 'private_key is set but hosts is empty'),
            'key_no_hosts_line': (config(signed, hosts=None),
                                  'private_key is set but hosts is empty'),
            # The per-language messages (UTF-8: what the launcher with languages refuses
            # otherwise), their tags and the default.
            'language_latin1': (config(languages).encode() + b'message.fr = "Pr\xeat"\n',
                                'message.fr is not UTF-8'),
            'language_overlong': (config(languages).encode() + b'message.fr = "\xc0\xafa"\n',
                                  'message.fr is not UTF-8'),
            'language_surrogate': (config(languages).encode() + b'message.fr = "\xed\xa0\x80"\n',
                                   'message.fr is not UTF-8'),
            'language_above_10ffff': (config(languages).encode()
                                      + b'message.fr = "\xf4\x90\x80\x80"\n',
                                      'message.fr is not UTF-8'),
            'language_cut_sequence': (config(languages).encode() + b'message.fr = "Pr\xc3"\n',
                                      'message.fr is not UTF-8'),
            'language_tilde': (config(languages, **{'message.de': 'a~b'}),
                               'message.de unusable'),
            'language_tag_underscore': (config(languages, **{'message.de_AT': 'x'}),
                                        'message.de_AT does not name a language tag'),
            'language_tag_digit_first': (config(languages, **{'message.1de': 'x'}),
                                         'message.1de does not name a language tag'),
            'language_tag_empty': (config(languages, **{'message.': 'x'}),
                                   'message. does not name a language tag'),
            'language_tag_too_long': (config(languages, **{'message.' + 'a' * 36: 'x'}),
                                      'does not name a language tag'),
            'language_tag_twice': (config(languages, **{'message.DE': 'x'}),
                                   'message.DE repeats'),
            'no_default_language': (config(languages, default_language=None),
                                    'default_language missing'),
            'default_language_unknown': (config(languages, default_language='fr'),
                                         'default_language fr names no message.<tag>'),
            'default_language_alone': (config(signed, default_language='en'),
                                       'default_language en names no message.<tag>'),
        }
        rows.update(offer_rules.faulty(cls.test_key, VALIDITY))
        key_reasons = {'missing': 'no such file', 'unreadable': 'not readable by this user',
                       'garbage': 'not an unencrypted PEM private key',
                       'rsa': 'not a P-256 key', 'p384': 'not a P-256 key',
                       'secp256k1': 'not a P-256 key',
                       'encrypted': 'not an unencrypted PEM private key',
                       'public_only': 'not an unencrypted PEM private key',
                       'a_folder': 'not a file'}
        cls.broken, cls.reasons = {}, {}
        for name, (text, reason) in rows.items():
            cls.broken[name] = s.case(name, text, config_mode=0 if name == 'config_unreadable'
                                      else 0o644)
            cls.reasons[name] = reason
        for name, path in broken_keys.items():
            cls.broken['key_' + name] = s.case('key_' + name, config(signed, private_key=path))
            cls.reasons['key_' + name] = key_reasons[name]

    @classmethod
    def presign_rollout_draws(cls, *folders):
        """In each folder: version 1.7 in a rollout that has 136 of the 256 draws (53.13 %), for
        no list and for de-AT,de;
        1.8 with an answer per first digit of the draw naming it, 1.9 one per second digit."""
        config = offer_rules.config(offer_rules.shared(None, None),
                                    offer_rules.rollout_case('53.13', '53.13'))
        for folder in filter(None, folders):
            r = cls.presign(config, '--languages', 'de-AT,de', folder, '1.7',
                            now=offer_rules.START)
            if r.returncode:
                raise RuntimeError('presign failed: ' + r.stderr)
            for h in '0123456789abcdef':
                hosts.write(os.path.join(folder, HOST, '1.8@' + h), 'first ' + h)
                for low in '0123456789abcdef':
                    hosts.write(os.path.join(folder, HOST, '1.9@' + h + low), 'second ' + low)
            for version in ('1.8', '1.9'):
                hosts.write(os.path.join(folder, HOST, version), 'NO')

    @classmethod
    def presign(cls, config_text, *args, now=None):
        """php checknewupdates.php presign ARGS with CONFIG_TEXT as its config."""
        path = os.path.join(cls.server.etc, 'presign-%d.ini' % len(os.listdir(cls.server.etc)))
        hosts.write(path, config_text)
        env = dict(os.environ, KORVAN_CNU_CONFIG=path)
        if now is not None:
            env['KORVAN_CNU_TEST_NOW'] = str(now)
        return subprocess.run(['php', os.path.join(SERVER_DIR, 'checknewupdates.php'), 'presign']
                              + list(args), env=env, capture_output=True, text=True)

    # --- helpers

    def answer(self, case, version='1.0', query=None, host=HOST, http='HTTP/1.1',
               encoding='identity', tls=False, extra=()):
        """The body for CASE, after checking the reply's framing: 200, exact Content-Length."""
        target = self.paths.get(case) or self.broken[case]
        target += '?' + (query if query is not None else 'version=' + version)
        status, headers, body = self.server.get(target, host=host, version=http,
                                                encoding=encoding, tls=tls, extra=extra)
        self.assertEqual(status, 200)
        names = [k for k, _ in headers]
        self.assertEqual(names.count('content-length'), 1, headers)
        self.assertNotIn('transfer-encoding', names)
        self.assertNotIn('content-encoding', names)
        self.assertEqual(int(dict(headers)['content-length']), len(body))
        self.assertEqual(dict(headers)['content-type'], 'text/plain')
        return target, body

    def logged(self, mark, settle=0.1, expect=True):
        """The lines the script wrote to the host's error log since MARK: waiting for one unless
        none is EXPECTed (each host writes the line before the answer goes out), then SETTLE
        seconds for any more."""
        deadline = time.time() + (5 if expect else 0)
        while True:
            lines = [line for line in self.server.host.log_since(mark).splitlines()
                     if 'checknewupdates.php: ' in line]
            if lines or time.time() > deadline:
                break
            time.sleep(0.05)
        time.sleep(settle)
        return [line for line in self.server.host.log_since(mark).splitlines()
                if 'checknewupdates.php: ' in line]

    def assertSignedOffer(self, case, version='1.0', target=TARGET, message=MESSAGE,
                          mode='MB_YESNO', validity=VALIDITY, encoding='identity', made=None,
                          tls=False, languages=None):
        """CASE's signed offer to the query for VERSION (and LANGUAGES, a list as sent), checked
        over the URL as sent (https:// over TLS, and then not for http://); returns that URL and
        the answer's fields."""
        before = int(time.time())
        path, body = self.answer(case, query=query(version, languages), encoding=encoding,
                                 tls=tls)
        after = int(time.time())
        if made:
            before, after = made  # signed beforehand, between these times
        fields = body.split(b'~')
        self.assertEqual(len(fields), 6, body)
        self.assertEqual(fields[:4], [b'OK', target.encode(), message.encode(), mode.encode()])
        self.assertRegex(fields[4], rb'\A[0-9]{10}\Z')
        self.assertTrue(before + validity <= int(fields[4]) <= after + validity, fields[4])
        self.assertRegex(fields[5], rb'\A[0-9a-f]{128}\Z')
        url = ('%s://%s%s' % ('https' if tls else 'http', HOST, path)).encode()
        msg = signed_answer.message(url, fields[:4], fields[4])
        self.assertTrue(signed_answer.verify(self.test_key, msg, fields[5].decode()),
                        'the signature does not hold for ' + url.decode())
        if tls:
            msg = signed_answer.message(url.replace(b'https://', b'http://'), fields[:4],
                                        fields[4])
            self.assertFalse(signed_answer.verify(self.test_key, msg, fields[5].decode()),
                             'an answer over TLS signed for http://')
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
                if '%0' in query and self.server.host.rejects_url_controls:
                    status = self.server.get(self.paths['signed'] + '?' + query)[0]
                    self.assertEqual(status, 400)
                    continue
                self.assertEqual(self.answer('signed', query=query)[1], b'NO')

    def test_languages_pick(self):
        """The message for the user's languages: for each tag in order, the maker's message for
        it (ignoring case), else for it with its last subtag cut off, again and again; the first
        found wins; none: default_language's; no parameter: the plain message. Signed over the
        URL as sent, the list included."""
        m = LANGUAGE_MESSAGES
        rows = {
            # (case, the list as sent or None, the message)
            'region_falls_back_to_language': ('languages', 'de-AT,de', m['de']),
            'region_alone_falls_back': ('languages', 'de-AT', m['de']),
            'region_exact': ('languages', 'pt-BR', m['pt-BR']),
            'other_region_to_language': ('languages', 'pt-PT', m['pt']),
            'case_ignored': ('languages', 'PT-br', m['pt-BR']),
            'subtags_cut_repeatedly': ('languages', 'ja-Latn-JP', m['ja']),
            'first_known_tag_wins': ('languages', 'fr,ja,de', m['ja']),
            'order_kept': ('languages', 'de,ja', m['de']),
            'unknown_list_gets_the_default': ('languages', 'fr-FR,fr', m[DEFAULT_LANGUAGE]),
            'bom_in_a_value_kept': ('languages', 'el', m['el']),
            'eight_tags': ('languages', 'a,b,c,d,e,f,g,ja', m['ja']),
            'longest_tag': ('languages', 'x' * 35, m[DEFAULT_LANGUAGE]),
            'no_parameter': ('languages', None, MESSAGE),
            'no_message_per_language': ('signed', 'de-AT,de', MESSAGE),
            'config_with_a_bom': ('languages_bom', 'de-AT,de', m['de']),
            'default_with_a_region': ('default_region', 'fr', m['pt-BR']),
            'default_in_other_case': ('default_other_case', 'fr', m['pt-BR']),
            'sample_de': ('sample_languages', 'de-CH,fr',
                          'Korvan 1.1 ist erschienen. Die Download-Seite öffnen?'),
            'sample_ja': ('sample_languages', 'ja-JP',
                          'Korvan 1.1 が公開されました。ダウンロードページを開きますか?'),
            'sample_default': ('sample_languages', 'fr', SAMPLE_MESSAGE),
            'sample_no_parameter': ('sample_languages', None, SAMPLE_MESSAGE),
        }
        # What the server page says its example picks.
        readme = self.readme_messages
        rows.update({'readme_de_at': ('readme_languages', 'de-AT,de', readme['de']),
                     'readme_pt_br': ('readme_languages', 'pt-BR', readme['pt-BR']),
                     'readme_pt_pt': ('readme_languages', 'pt-PT', readme['pt']),
                     'readme_fr_ja': ('readme_languages', 'fr,ja', readme['ja']),
                     'readme_fr_fr': ('readme_languages', 'fr-FR,fr', readme['en'])})
        for name, (case, languages, message) in rows.items():
            with self.subTest(name):
                validity = 86400 if case.startswith('sample') else VALIDITY
                self.assertSignedOffer(case, languages=languages, message=message,
                                       validity=validity)
        for name, (languages, message) in {'unsigned_de': ('de-AT,de', m['de']),
                                           'unsigned_unknown': ('fr', m[DEFAULT_LANGUAGE]),
                                           'unsigned_none': (None, MESSAGE)}.items():
            with self.subTest(name):
                body = self.answer('languages_unsigned', query=query('1.0', languages))[1]
                self.assertEqual(body, ('OK~%s~%s~MB_YESNO' % (TARGET, message)).encode())
        self.assertEqual(self.answer('languages', query=query('1.2', 'de-AT,de'))[1], b'NO')

    def rules_answer(self, case, licence, version, languages, now, draw=None, seed=None):
        """CASE's body for LICENCE's launcher at VERSION (and LANGUAGES), the server's clock at
        NOW and its draw fixed (DRAW) or seeded (SEED); and the URL it was asked as."""
        extra = ['X-Cnu-Test-Now: %d' % now]
        if draw is not None:
            extra.append('X-Cnu-Test-Draw: %d' % draw)
        if seed is not None:
            extra.append('X-Cnu-Test-Seed: %d' % seed)
        host = offer_rules.HOSTS.get(licence, '%s.%s' % (licence, offer_rules.DOMAIN))
        q = query(version, languages)
        body = self.answer(case, query=q, host=host, extra=extra)[1]
        return body, 'http://%s%s?%s' % (host, self.paths[case], q)

    def assertRuleAnswer(self, body, url, expected):
        """BODY is EXPECTED: None for NO, else (answer, message, signed) for URL."""
        if expected is None:
            self.assertEqual(body, b'NO')
            return
        (target, _, mode), message, signed = expected
        fields = body.split(b'~')
        self.assertEqual(fields[:4], [b'OK', target.encode(), message.encode(), mode.encode()])
        self.assertEqual(len(fields), 6 if signed else 4, body)
        if signed:
            msg = signed_answer.message(url.encode(), fields[:4], fields[4])
            self.assertTrue(signed_answer.verify(self.test_key, msg, fields[5].decode()), url)

    def test_offer_rules(self):
        """The offer for each licence and installed version: the edges of each range, the
        messages per language, and a rollout's first and last second and its draw there."""
        for name, (licence, version, languages, now, draw, expected) in \
                offer_rules.RULES_ROWS.items():
            with self.subTest(name):
                self.assertRuleAnswer(*self.rules_answer('rules', licence, version, languages,
                                                         now, draw), expected)

    def test_walkthrough(self):
        """The server page's walkthrough: Korvan 2.0 to 10 % of public 1.x users' queries on
        1 March, everyone from 8 March, enterprise nothing; pre-signed by its hourly cron line;
        then paused by its one line."""
        text = self.walkthrough['offer']
        answer = (re.search(r'(?m)^target = "(.*)"$', text).group(1),
                  re.search(r'(?m)^message = "(.*)"$', text).group(1), 'MB_YESNO')
        offer = (answer, answer[1], True)
        start, end = offer_rules.START, offer_rules.END
        rows = {'public_before_the_start': ('walkthrough', 'public', '1.0', start - 60, 0, None),
                'public_first_second_in': ('walkthrough', 'public', '1.0', start, 99999, offer),
                'public_first_second_out': ('walkthrough', 'public', '1.0', start, 100000, None),
                'public_after_a_week': ('walkthrough', 'public', '1.9', end, offer_rules.DRAWS - 1,
                                        offer),
                'public_2_0': ('walkthrough', 'public', '2.0', end, 0, None),
                'enterprise_nothing': ('walkthrough', 'enterprise', '1.0', end, 0, None),
                'paused_first_day': ('walkthrough_paused', 'public', '1.0', start, 0, None),
                'paused_after_a_week': ('walkthrough_paused', 'public', '1.5', end, 0, None)}
        for name, (case, licence, version, now, draw, expected) in rows.items():
            with self.subTest(name):
                self.assertRuleAnswer(*self.rules_answer(case, licence, version, None, now,
                                                         draw), expected)
        with open(readme_snippets.page(os.path.dirname(SERVER_DIR))) as f:
            lines = re.findall(r'`(17 \* \* \* \* root [^`]*presign /var/lib[^`]*)`', f.read())
        self.assertEqual(len(lines), 1, lines)
        command = ' '.join(lines[0].split()[6:])
        out = os.path.join(tempfile.mkdtemp(dir=self.server.root), 'var/lib/korvan-updates')
        public = os.path.join(out, 'presigned', offer_rules.HOSTS['public'])
        enterprise = os.path.join(out, 'presigned', offer_rules.HOSTS['enterprise'])
        for name, (config, draws) in {
                'first_hour': ('offer', ['1.0@0'] + ['1.0@1%x' % low for low in range(10)]),
                'paused': ('paused', [])}.items():
            with self.subTest('presign_' + name):
                path = os.path.join(self.server.etc, 'walkthrough-%s.ini' % name)
                hosts.write(path, self.walkthrough[config])
                r = subprocess.run(['sh', '-c', readme_snippets.replaced(command, [
                    ('/etc/korvan-updates/checknewupdates.ini', path),
                    ('/var/www/korvan/checknewupdates.php', os.path.join(SERVER_DIR, SCRIPT)),
                    ('/var/lib/korvan-updates', out)])], capture_output=True, text=True,
                    env=dict(os.environ, KORVAN_CNU_TEST_NOW=str(start)))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(n for n in os.listdir(public) if n.startswith('1.0')),
                                 sorted(['1.0'] + draws))
                self.assertEqual(sorted(os.listdir(enterprise)), ['1.0', '1.1', '1.2'])
                for version in ('1.0', '1.1', '1.2'):
                    with open(os.path.join(enterprise, version), 'rb') as f:
                        self.assertEqual(f.read(), b'NO')

    def test_offers_example(self):
        """The server page's example of offers per licence and version, as it says."""
        paid = ('https://www.korvan.example/buy/2.0/', 'Korvan 2.0 is out: upgrade now?',
                'MB_YESNO')
        free = ('https://www.korvan.example/download/2.3/',
                'Korvan 2.3 is out. Open the download page?', 'MB_YESNO')
        fix = ('https://www.korvan.example/enterprise/1.4.9/',
               'Korvan 1.4.9 fixes a crash. Open the download page?', 'INFO')
        rows = {'public_1_0': ('public', '1.0', paid), 'public_1_10': ('public', '1.10', paid),
                'public_2_0': ('public', '2.0', free), 'public_2_2': ('public', '2.2', free),
                'public_2_3': ('public', '2.3', None),
                'enterprise_1_4': ('enterprise', '1.4', fix),
                'enterprise_1_0': ('enterprise', '1.0', None),
                'enterprise_2_0': ('enterprise', '2.0', None)}
        for name, (licence, version, answer) in rows.items():
            with self.subTest(name):
                self.assertRuleAnswer(*self.rules_answer(
                    'offers_example', licence, version, None, offer_rules.START),
                    answer and (answer, answer[1], True))

    def test_rollout_draw_share(self):
        """Each query is drawn on its own: over 400 queries with seeded draws, a 30 % share is
        offered to 30 % of them within 7 points (about 3 standard deviations; the seeds are
        fixed, so the count is too). The real random source (no seed) still draws both ways."""
        rng = random.Random(33)
        seeds = rng.sample(range(10 ** 9), 400)
        offered = sum(self.rules_answer('rollout_30', 'public', '1.2', None,
                                        offer_rules.START + 3600, seed=seed)[0] != b'NO'
                      for seed in seeds)
        self.assertAlmostEqual(offered / len(seeds), 0.30, delta=0.07)
        unseeded = [self.rules_answer('rollout_30', 'public', '1.2', None,
                                      offer_rules.END)[0] for _ in range(40)]
        self.assertIn(b'NO', unseeded)
        self.assertIn(('OK~%s~%s~MB_YESNO' % offer_rules.PAID[:2]).encode(), unseeded)

    def test_rollout_paused(self):
        """One line pauses a rollout: no query is offered, however it is drawn."""
        for name, (now, draw) in {'first_day': (offer_rules.START, 0),
                                  'after_everyone': (offer_rules.END, 0)}.items():
            with self.subTest(name):
                mark = self.server.host.log_mark()
                self.assertEqual(self.rules_answer('rollout_paused', 'public', '1.0', None, now,
                                                   draw)[0], b'NO')
                self.assertEqual(self.logged(mark, settle=0.1, expect=False), [])

    def test_test_hooks_need_the_config(self):
        """Without test_hooks = "on" in the config, a request cannot move the clock or choose
        its draw: a rollout starting in 2099 offers nothing today."""
        self.assertEqual(self.rules_answer('hooks_off', 'public', '1.0', None,
                                           offer_rules.at(36500), draw=0)[0], b'NO')

    def test_signed_for_the_list(self):
        """An answer for one language list does not hold for another, nor for no list: a man in
        the middle cannot hand one language's offer to a launcher that asked for another."""
        url, fields = self.assertSignedOffer('languages', languages='de-AT,de',
                                             message=LANGUAGE_MESSAGES['de'])
        for name, other in {'other_list': url.replace(b'de-AT,de', b'de'),
                            'longer_list': url + b',en',
                            'other_case': url.replace(b'de-AT', b'de-at'),
                            'no_list': url.replace(b'&languages=de-AT,de', b'')}.items():
            with self.subTest(name):
                msg = signed_answer.message(other, fields[:4], fields[4])
                self.assertFalse(signed_answer.verify(self.test_key, msg, fields[5].decode()))

    def test_malformed_languages(self):
        """A query that is not exactly version=V or version=V&languages=LIST (1 to 8 tags of 1
        to 35 letters, digits and hyphens, a letter first, comma-separated, none repeated)
        gets NO, reading nothing and logging nothing."""
        queries = {
            'empty': 'version=1.0&languages=',
            'underscore': 'version=1.0&languages=de_AT',
            'digit_first': 'version=1.0&languages=1de',
            'hyphen_first': 'version=1.0&languages=-de',
            'empty_tag': 'version=1.0&languages=de,,en',
            'leading_comma': 'version=1.0&languages=,de',
            'trailing_comma': 'version=1.0&languages=de,',
            'tag_of_36': 'version=1.0&languages=' + 'a' * 36,
            'nine_tags': 'version=1.0&languages=a,b,c,d,e,f,g,h,i',
            'repeated_other_case': 'version=1.0&languages=de,DE',
            'escaped_comma': 'version=1.0&languages=de%2Cen',
            'escaped_letter': 'version=1.0&languages=%64e',
            'space': 'version=1.0&languages=de,%20en',
            'plus': 'version=1.0&languages=de+en',
            'non_ascii': 'version=1.0&languages=d%C3%A9',
            'array': 'version=1.0&languages[]=de',
            'twice': 'version=1.0&languages=de&languages=en',
            'languages_first': 'languages=de&version=1.0',
            'upper_case_name': 'version=1.0&Languages=de',
            'extra_before': 'version=1.0&x=1&languages=de',
            'extra_after': 'version=1.0&languages=de&x=1',
            'extra_without_languages': 'version=1.0&x=1',
            'escaped_version': 'version=1%2E0&languages=de',
            'bad_version': 'version=1&languages=de',
            'semicolon': 'version=1.0;languages=de',
        }
        mark = self.server.host.log_mark()
        for name, q in queries.items():
            with self.subTest(name):
                self.assertEqual(self.answer('languages', query=q)[1], b'NO')
        self.assertEqual(self.logged(mark, settle=0.3, expect=False), [])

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
        _, body = self.answer('signed', host=PORT_HOST)
        fields = body.split(b'~')
        msg = signed_answer.message(
            b'http://' + PORT_HOST.encode() + self.paths['signed'].encode() + b'?version=1.0',
            fields[:4], fields[4])
        self.assertTrue(signed_answer.verify(self.test_key, msg, fields[5].decode()))

    def test_signed_offer_variants(self):
        rows = {'relative_key_path': 'relative_key', 'shipped_sample_config': 'sample'}
        for name, case in rows.items():
            with self.subTest(name):
                if case == 'sample':
                    self.assertSignedOffer(case, target='https://www.korvan.example/download/',
                                           message=SAMPLE_MESSAGE, validity=86400)
                else:
                    self.assertSignedOffer(case)

    def test_signed_only_for_the_configured_hosts(self):
        self.assertSignedOffer('hosts')
        self.assertEqual(self.answer('hosts', host='enterprise.korvan.updates.korvan.example')[1],
                         b'NO')
        for name, host in {'other_case': HOST.upper(), 'with_a_port': HOST + ':80'}.items():
            with self.subTest(name):
                body = self.answer('hosts', host=host)[1]
                if not self.server.host.normalises_host:
                    self.assertEqual(body, b'NO')
                    continue
                # lighttpd hands PHP the Host lower-cased and without ":80": the answer is
                # signed for that URL, which a launcher that sent this Host refuses.
                fields = body.split(b'~')
                self.assertEqual(len(fields), 6, body)
                path = self.paths['hosts'].encode() + b'?version=1.0'
                for url, valid in ((b'http://' + HOST.encode() + path, True),
                                   (b'http://' + host.encode() + path, False)):
                    msg = signed_answer.message(url, fields[:4], fields[4])
                    self.assertEqual(signed_answer.verify(self.test_key, msg, fields[5].decode()),
                                     valid, url)

    def test_signed_needs_a_host(self):
        self.assertEqual(self.answer('signed', http='HTTP/1.0', host=None)[1], b'NO')

    def test_broken_config_or_key_answers_no(self):
        for name in self.broken:
            with self.subTest(name):
                mark = self.server.host.log_mark()
                self.assertEqual(self.answer(name)[1], b'NO')
                lines = self.logged(mark)
                self.assertEqual(len(lines), 1, lines)
                self.assertIn('checknewupdates.php: answered NO: ', lines[0])
                self.assertIn(self.reasons[name], lines[0])

    def test_healthy_answers_log_nothing(self):
        mark = self.server.host.log_mark()
        self.assertSignedOffer('signed')
        self.assertEqual(self.answer('signed', '1.2')[1], b'NO')
        self.assertEqual(self.answer('signed', query='version=x')[1], b'NO')
        self.assertSignedOffer('languages', languages='de-AT,de', message=LANGUAGE_MESSAGES['de'])
        self.assertSignedOffer('languages', languages='fr', message=LANGUAGE_MESSAGES['en'])
        self.assertEqual(self.logged(mark, settle=0.3, expect=False), [])

    def test_no_compression_even_when_asked(self):
        # A browser or `curl --compressed` must see the launcher's bytes.
        for encoding in ('gzip', 'gzip, deflate, br'):
            with self.subTest(encoding):
                self.assertSignedOffer('signed', encoding=encoding)
                self.assertEqual(self.answer('unsigned', encoding=encoding)[1],
                                 ('OK~%s~%s~MB_YESNO' % (TARGET, MESSAGE)).encode())
                self.assertEqual(self.answer('signed', '1.2', encoding=encoding)[1], b'NO')

    def test_compression_without_the_rule(self):
        """What the README's no-gzip line is for: without it Debian's Apache gzips the offer for
        a client that asks, with mod_php as with php-fpm."""
        if 'gzip_rule_left_out' not in self.paths:
            self.skipTest('no compression rule on this host')
        target = self.paths['gzip_rule_left_out'] + '?version=1.0'
        _, headers, _ = self.server.get(target, encoding='gzip')
        self.assertEqual(dict(headers).get('content-encoding'), 'gzip', headers)
        self.assertEqual(self.answer('gzip_rule_left_out')[1],
                         ('OK~%s~%s~MB_YESNO' % (TARGET, MESSAGE)).encode())

    def test_which_no_logs(self):
        """A failure logs when it changed the answer. The config is read for every query with a
        well-formed version, so its failures log on each; the key and the Host matter only to a
        query that gets a signed offer, so theirs log only there (the key is not even read for
        an up-to-date launcher). Nothing is read for a malformed version."""
        other = 'enterprise.korvan.updates.korvan.example'
        rows = {
            # (case, query, Host, the reason logged or None)
            'config_broken_up_to_date': ('config_syntax', 'version=1.2', HOST, 'syntax error'),
            'config_broken_newer': ('config_syntax', 'version=9.0', HOST, 'syntax error'),
            'key_without_hosts_up_to_date': ('key_without_hosts', 'version=1.2', HOST,
                                             'private_key is set but hosts is empty'),
            'key_broken_offer': ('key_garbage', 'version=1.0', HOST, 'not an unencrypted PEM'),
            'key_broken_up_to_date': ('key_garbage', 'version=1.2', HOST, None),
            'key_unreadable_up_to_date': ('key_unreadable', 'version=1.2', HOST, None),
            'key_missing_newer': ('key_missing', 'version=2.0', HOST, None),
            'host_unknown_offer': ('hosts', 'version=1.0', other, 'is not among hosts'),
            'host_unknown_up_to_date': ('hosts', 'version=1.2', other, None),
            'no_host_up_to_date': ('hosts', 'version=1.2', None, None),
            'version_malformed_config_broken': ('config_syntax', 'version=x', HOST, None),
            'version_malformed_key_broken': ('key_garbage', 'version=1', HOST, None),
            'no_query_config_missing': ('config_missing', '', HOST, None),
        }
        for name, (case, query, host, reason) in rows.items():
            with self.subTest(name):
                mark = self.server.host.log_mark()
                self.assertEqual(self.answer(case, query=query, host=host,
                                             http='HTTP/1.1' if host else 'HTTP/1.0')[1], b'NO')
                lines = self.logged(mark, settle=0.1 if reason else 0.3, expect=bool(reason))
                if reason is None:
                    self.assertEqual(lines, [])
                else:
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(reason, lines[0])

    def test_logged_host_is_cut_and_escaped(self):
        """Any client can put kilobytes and any bytes into its Host: the line logged for it is
        cut to a fixed length and shows every byte outside printable ASCII escaped."""
        nasty = '\x1b[2Jforged\x9b\x85\x80\x9f\xff\\x41'
        rows = {'long': 'a' * 8000, 'control_bytes': nasty + 'b' * 100,
                'short_nasty': nasty,
                # What nginx and Apache let through: bytes 0x80 to 0xff in a name.
                'high_bytes': 'x\x9b\x85\x80\x9f\xff.forged.example'}
        for name, host in rows.items():
            with self.subTest(name):
                mark = self.server.host.log_mark()
                status, _, body = self.server.get(self.paths['hosts'] + '?version=1.0', host=host)
                if status == 400:
                    # The host refuses such a Host itself (nothing reaches the script).
                    self.assertEqual(self.logged(mark, settle=0.3, expect=False), [])
                    continue
                self.assertEqual((status, body), (200, b'NO'))
                lines = self.logged(mark)
                self.assertEqual(len(lines), 1, lines)
                m = re.search(r'answered NO: (.*? is not among hosts)', lines[0])
                self.assertTrue(m, lines[0])
                reason = m.group(1)
                self.assertRegex(reason, r'\A[\x20-\x7e]*\Z')
                self.assertLessEqual(len(reason), 400, reason)
                if name in ('long', 'control_bytes'):
                    self.assertIn('...', reason)
                else:
                    self.assertIn('forged', reason)

    def test_signed_offer_over_tls(self):
        """Over TLS the script signs https://Host/path?query, from the HTTPS variable the host
        sets; plain HTTP still signs http://."""
        if not self.server.tls:
            self.skipTest('no TLS on this host')
        for name, case in {'config_beside': 'signed', 'config_outside': 'outside'}.items():
            with self.subTest(name):
                self.assertSignedOffer(case, tls=True)
                self.assertSignedOffer(case, tls=False)
        self.assertEqual(self.answer('signed', '1.2', tls=True)[1], b'NO')
        self.assertEqual(self.answer('unsigned', tls=True, encoding='gzip')[1],
                         ('OK~%s~%s~MB_YESNO' % (TARGET, MESSAGE)).encode())

    def test_presigned_static_files_over_tls(self):
        if 'static' not in self.paths or not self.server.tls:
            self.skipTest('pre-signed files over TLS are served by nginx and Apache here')
        for encoding in ('identity', 'gzip'):
            with self.subTest(encoding):
                self.assertSignedOffer('static', '1.0', encoding=encoding, made=self.presigned,
                                       tls=True)
        self.assertSignedOffer('static', '1.1', made=self.presigned, tls=True)
        for name, q in {'same_version': 'version=1.2', 'not_presigned': 'version=0.9',
                        'extra_parameter': 'version=1.0&x=1', 'no_query': ''}.items():
            with self.subTest(name):
                self.assertEqual(self.answer('static', query=q, tls=True)[1], b'NO')

    def test_presigned_languages(self):
        """presign --languages's files through the shipped nginx and Apache rules, over HTTP and
        (signed for https://) over TLS."""
        if 'static' not in self.paths:
            self.skipTest('pre-signed files are served by nginx and Apache here')
        for tls in (False, True) if self.server.tls else (False,):
            scheme = 'https' if tls else 'http'
            with self.subTest(scheme):
                check_presigned_languages(
                    self, lambda q: self.answer('static', query=q, tls=tls)[1],
                    lambda q: '%s://%s%s?%s' % (scheme, HOST, self.paths['static'], q),
                    self.test_key, self.presigned)

    def test_config_outside_the_web_root(self):
        self.assertSignedOffer('outside')
        status, _, body = self.server.get('/outside/checknewupdates.ini')
        self.assertNotEqual(status, 200)
        self.assertNotIn(b'private_key', body)

    def test_config_beside_the_script_denied(self):
        if not self.server.host.deny_rule:
            self.skipTest('php -S serves every file of its web root: keep the config outside')
        for case in ('signed', 'unsigned'):
            with self.subTest(case):
                status, _, body = self.server.get('/%s/checknewupdates.ini' % case)
                self.assertIn(status, (403, 404))
                self.assertNotIn(b'latest_version', body)

    def test_auto_prepend_file(self):
        if 'prepend_buffered' not in self.paths:
            self.skipTest('php -S has no per-folder PHP settings')
        # Buffered, the prepended text is dropped and the answer goes out whole.
        self.assertSignedOffer('prepend_buffered')
        # Unbuffered, it has gone out before the script runs: not an offer, and a line says why.
        mark = self.server.host.log_mark()
        status, headers, body = self.server.get(self.paths['prepend_unbuffered'] + '?version=1.0')
        self.assertFalse(body.startswith(b'OK'), body)
        lines = self.logged(mark)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn('output was sent before the answer', lines[0])

    def test_presigned_static_files(self):
        if 'static' not in self.paths:
            self.skipTest('pre-signed files are served by nginx and Apache here')
        for encoding in ('identity', 'gzip'):
            with self.subTest(encoding):
                self.assertSignedOffer('static', '1.0', encoding=encoding, made=self.presigned)
        self.assertSignedOffer('static', '1.1', made=self.presigned)
        rows = {'same_version': ('version=1.2', HOST), 'not_presigned': ('version=0.9', HOST),
                'malformed': ('version=1.0x', HOST), 'extra_parameter': ('version=1.0&x=1', HOST),
                'no_query': ('', HOST), 'path_in_version': ('version=../NO', HOST),
                'other_host': ('version=1.0', 'enterprise.korvan.updates.korvan.example')}
        for name, (query, host) in rows.items():
            with self.subTest(name):
                self.assertEqual(self.answer('static', query=query, host=host)[1], b'NO')

    def test_presigned_rollout_drawn_by_the_host(self):
        """The host draws each query on its own, both hex digits: every first and every second
        digit comes up, and a rollout with 136 of the 256 draws offers to 53 % of the queries
        within 15 points (5 standard deviations over 300 queries: the host's draw cannot be
        seeded)."""
        if 'static' not in self.paths:
            self.skipTest('pre-signed files are served by nginx and Apache here')
        target = self.paths['static']
        check_drawn_by_the_host(self, lambda q, count: many_gets(
            self.server.host.port_of(target), target + '?' + q, count))

    def test_presign_rollout(self):
        """During a rollout a version's file holds NO and the offer goes into the files of the
        draws it has now; a pause or the end of the rollout leaves none of them behind."""
        out = os.path.join(tempfile.mkdtemp(dir=self.server.root), 'presigned')
        config = offer_rules.config(offer_rules.shared(self.test_key, VALIDITY),
                                    offer_rules.rollout_case('10', key=self.test_key))
        paused = offer_rules.config(offer_rules.shared(self.test_key, VALIDITY),
                                    offer_rules.rollout_case('10', paused='yes',
                                                             key=self.test_key))
        # round(10 % of 256) = 26 draws: the first digit 0 wholly, and 10 to 19.
        first_day = ['@0'] + ['@1%x' % low for low in range(10)]
        rows = [('before_the_start', config, offer_rules.START - 1, []),
                ('first_second', config, offer_rules.START, first_day),
                ('paused', paused, offer_rules.START + 86400, []),
                ('resumed', config, offer_rules.START, first_day),
                ('everyone', config, offer_rules.END, None)]
        url = 'http://%s/checknewupdates.php?' % HOST
        for name, text, now, draws in rows:
            with self.subTest(name):
                r = self.presign(text, '--languages', 'de-AT,de', out, '1.0', '2.0', now=now)
                self.assertEqual(r.returncode, 0, r.stderr)
                names = sorted(os.listdir(os.path.join(out, HOST)))
                for file, q in (('1.0', query('1.0')), ('1.0~de-AT,de', query('1.0', 'de-AT,de'))):
                    self.assertEqual([n for n in names if n.split('@')[0] == file],
                                     sorted([file] + [file + d for d in draws or []]))
                    if draws:
                        # One answer in every draw's file: checked once, compared for the rest.
                        fields = self.assertPresigned(os.path.join(out, HOST, file + draws[0]),
                                                      url + q)
                        self.assertEqual(fields[1], offer_rules.PAID[0].encode())
                        for draw in draws[1:]:
                            with open(os.path.join(out, HOST, file + draw), 'rb') as f:
                                self.assertEqual(f.read(), b'~'.join(fields))
                    if draws is None:
                        self.assertPresigned(os.path.join(out, HOST, file), url + q)
                    else:
                        with open(os.path.join(out, HOST, file), 'rb') as f:
                            self.assertEqual(f.read(), b'NO')
                for host in (offer_rules.HOSTS['enterprise'], offer_rules.HOSTS['beta']):
                    self.assertEqual(sorted(os.listdir(os.path.join(out, host))),
                                     ['1.0', '1.0~de-AT,de', '2.0', '2.0~de-AT,de'])
                self.assertEqual([n for n in names if n.startswith('2.0')],
                                 ['2.0', '2.0~de-AT,de'])

    def test_presign_refusals(self):
        signed = ini(latest_version='1.2', target=TARGET, message=MESSAGE, mode='MB_YESNO',
                     private_key=self.test_key, validity_seconds=VALIDITY, hosts=HOST)
        out = tempfile.mkdtemp(dir=self.server.root)
        rows = {'no_hosts': (signed.replace('hosts = "%s"' % HOST, 'hosts = ""'), [out, '1.0'],
                             1, 'hosts is empty'),
                'upper_case_host': (signed.replace(HOST, HOST.upper()), [out, '1.0'], 1,
                                    'not a lower-case host name'),
                'bad_version': (signed, [out, '1.0.0'], 1, 'not major.minor'),
                'no_version': (signed, [out], 2, 'usage'),
                'relative_path': (signed, ['--path', 'checknewupdates.php', out, '1.0'], 2,
                                  'usage'),
                'broken_config': (signed.replace('mode = "MB_YESNO"', ''), [out, '1.0'], 1,
                                  'mode missing'),
                'languages_malformed': (signed, ['--languages', 'de_AT', out, '1.0'], 1,
                                        'languages de_AT is not a list'),
                'languages_repeated': (signed, ['--languages', 'de-AT,de', '--languages',
                                                'de,DE', out, '1.0'], 1,
                                       'languages de,DE is not a list'),
                'languages_path': (signed, ['--languages', '../x', out, '1.0'], 1,
                                   'is not a list'),
                # Eight tags of 35: a list the launcher may send, too long for a file name.
                'languages_too_long_for_a_file': (
                    signed, ['--languages', ','.join(c * 35 for c in 'abcdefgh'), out, '1.0'],
                    1, 'too long for a file name'),
                # 1.0~LIST one past the longest file name (255 bytes), before anything is made.
                'file_name_of_256': (signed, ['--languages', list_of_length(252), out, '1.0'],
                                     1, 'too long for a file name'),
                'languages_without_a_list': (signed, [out, '1.0', '--languages'], 1,
                                             'version --languages is not major.minor')}
        for name, (text, args, status, why) in rows.items():
            with self.subTest(name):
                # A folder of its own: what an earlier row wrongly wrote is not this row's fault.
                own = tempfile.mkdtemp(dir=self.server.root)
                r = self.presign(text, *[own if a == out else a for a in args])
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(why, r.stderr)
                self.assertEqual(os.listdir(own), [])

    def presign_config(self):
        return ini(latest_version='1.2', target=TARGET, message=MESSAGE, mode='MB_YESNO',
                   private_key=self.test_key, validity_seconds=VALIDITY, hosts=HOST)

    def assertPresigned(self, path, url):
        """The file at PATH: a regular file of mode 0644 holding an offer signed for URL."""
        self.assertFalse(os.path.islink(path), path)
        self.assertEqual(os.stat(path).st_mode & 0o7777, 0o644, path)
        with open(path, 'rb') as f:
            fields = f.read().split(b'~')
        self.assertEqual(len(fields), 6, fields)
        msg = signed_answer.message(url.encode(), fields[:4], fields[4])
        self.assertTrue(signed_answer.verify(self.test_key, msg, fields[5].decode()), url)
        return fields

    def test_presign_languages(self):
        """--languages LIST: OUTDIR/<host>/<version>~<LIST> beside today's files, each signed
        for the query with that exact list and holding the message picked for it."""
        out = os.path.join(tempfile.mkdtemp(dir=self.server.root), 'presigned')
        config = ini(**dict(latest_version='1.2', target=TARGET, message=MESSAGE,
                            mode='MB_YESNO', private_key=self.test_key,
                            validity_seconds=VALIDITY, hosts=HOST, **language_keys()))
        r = self.presign(config, '--languages', 'de-AT,de', '--languages', 'fr', out, '1.0',
                         '1.2')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(out, HOST))),
                         ['1.0', '1.0~de-AT,de', '1.0~fr', '1.2', '1.2~de-AT,de', '1.2~fr'])
        url = 'http://%s/checknewupdates.php?' % HOST
        for name, (file, q, message) in {
                'no_list': ('1.0', query('1.0'), MESSAGE),
                'de': ('1.0~de-AT,de', query('1.0', 'de-AT,de'), LANGUAGE_MESSAGES['de']),
                'default': ('1.0~fr', query('1.0', 'fr'), LANGUAGE_MESSAGES['en'])}.items():
            with self.subTest(name):
                fields = self.assertPresigned(os.path.join(out, HOST, file), url + q)
                self.assertEqual(fields[2], message.encode())
        with open(os.path.join(out, HOST, '1.2~fr'), 'rb') as f:
            self.assertEqual(f.read(), b'NO')

    def test_presign_longest_file_name(self):
        """1.0~LIST of exactly 255 bytes, the longest a file name can be: written, and signed for
        its list."""
        out = os.path.join(tempfile.mkdtemp(dir=self.server.root), 'presigned')
        config = ini(**dict(latest_version='1.2', target=TARGET, message=MESSAGE,
                            mode='MB_YESNO', private_key=self.test_key,
                            validity_seconds=VALIDITY, hosts=HOST, **language_keys()))
        languages = list_of_length(251)
        name = '1.0~' + languages
        self.assertEqual(len(name), 255)
        r = self.presign(config, '--languages', languages, out, '1.0')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(out, HOST))), ['1.0', name])
        fields = self.assertPresigned(os.path.join(out, HOST, name),
                                      'http://%s/checknewupdates.php?%s'
                                      % (HOST, query('1.0', languages)))
        self.assertEqual(fields[2], LANGUAGE_MESSAGES[DEFAULT_LANGUAGE].encode())

    def test_presign_rollout_names_too_long(self):
        """During a rollout the draws' files add "@<h><l>" to the answer's name: a list whose
        name fits but whose draws' do not is refused before anything is written."""
        own = tempfile.mkdtemp(dir=self.server.root)
        config = offer_rules.config(offer_rules.shared(self.test_key, VALIDITY),
                                    offer_rules.rollout_case('10', key=self.test_key))
        r = self.presign(config, '--languages', list_of_length(250), own, '1.0',
                         now=offer_rules.START)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn('too long for a file name', r.stderr)
        self.assertEqual(os.listdir(own), [])

    def test_presign_makes_its_folder(self):
        """FOLDER and its missing parents are made with mode 0755, whatever the umask."""
        base = tempfile.mkdtemp(dir=self.server.root)
        out = os.path.join(base, 'var', 'lib', 'presigned')
        old = os.umask(0o077)
        try:
            r = self.presign(self.presign_config(), out, '1.0')
        finally:
            os.umask(old)
        self.assertEqual(r.returncode, 0, r.stderr)
        for folder in ('var', 'var/lib', 'var/lib/presigned', 'var/lib/presigned/' + HOST):
            with self.subTest(folder):
                self.assertEqual(os.stat(os.path.join(base, folder)).st_mode & 0o7777, 0o755)
        self.assertPresigned(os.path.join(out, HOST, '1.0'),
                             'http://%s/checknewupdates.php?version=1.0' % HOST)
        with open(os.path.join(out, 'NO'), 'rb') as f:
            self.assertEqual(f.read(), b'NO')

    def test_presign_readme_cron_line(self):
        """The server page's cron line, run as written (its paths the test's) on a machine where
        its folder does not exist yet."""
        with open(readme_snippets.page(os.path.dirname(SERVER_DIR))) as f:
            lines = re.findall(r'`(17 3 \* \* \* root [^`]*presign /var/lib[^`]*)`', f.read())
        self.assertEqual(len(lines), 1, lines)
        command = lines[0].split(' ', 6)[6]
        config = os.path.join(self.server.etc, 'cron.ini')
        hosts.write(config, self.presign_config())
        out = os.path.join(tempfile.mkdtemp(dir=self.server.root), 'var/lib/korvan-updates')
        command = readme_snippets.replaced(command, [
            ('/etc/korvan-updates/checknewupdates.ini', config),
            ('/var/www/korvan/checknewupdates.php', os.path.join(SERVER_DIR, SCRIPT)),
            ('/var/lib/korvan-updates', out)])
        r = subprocess.run(['sh', '-c', command], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        for version in ('1.0', '1.1'):
            self.assertPresigned(os.path.join(out, 'presigned', HOST, version),
                                 'http://%s/checknewupdates.php?version=%s' % (HOST, version))

    def test_presign_https(self):
        """--https: the answers for launchers that query over HTTPS, signed for https://."""
        out = os.path.join(tempfile.mkdtemp(dir=self.server.root), 'https')
        rows = {'https': (['--https'], 'https://%s/checknewupdates.php?version=1.0' % HOST),
                'https_and_path': (['--https', '--path', '/u/a.php'],
                                   'https://%s/u/a.php?version=1.0' % HOST),
                'path_and_https': (['--path', '/u/a.php', '--https'],
                                   'https://%s/u/a.php?version=1.0' % HOST),
                'plain': ([], 'http://%s/checknewupdates.php?version=1.0' % HOST)}
        for name, (options, url) in rows.items():
            with self.subTest(name):
                r = self.presign(self.presign_config(), *options, out, '1.0')
                self.assertEqual(r.returncode, 0, r.stderr)
                fields = self.assertPresigned(os.path.join(out, HOST, '1.0'), url)
                other = url.replace('https://', 'http://') if url.startswith('https') \
                    else url.replace('http://', 'https://')
                msg = signed_answer.message(other.encode(), fields[:4], fields[4])
                self.assertFalse(signed_answer.verify(self.test_key, msg, fields[5].decode()))

    def test_presign_errors_name_the_path(self):
        base = tempfile.mkdtemp(dir=self.server.root)
        hosts.write(os.path.join(base, 'a-file'), 'x')

        def host_folder_is_a_file(out):
            os.makedirs(out)
            hosts.write(os.path.join(out, HOST), 'x')
            return os.path.join(out, HOST)

        def answer_is_a_folder(out):
            os.makedirs(os.path.join(out, HOST, '1.0'))
            return os.path.join(out, HOST, '1.0')

        def host_folder_is_a_link(out):
            os.makedirs(out)
            os.symlink(base, os.path.join(out, HOST))
            return os.path.join(out, HOST)

        def beside_is_a_folder(out):
            os.makedirs(os.path.join(out, 'NO.new'))
            return os.path.join(out, 'NO.new')

        rows = {'folder_under_a_file': lambda out: os.path.join(base, 'a-file'),
                'host_folder_is_a_file': host_folder_is_a_file,
                'answer_is_a_folder': answer_is_a_folder,
                'host_folder_is_a_link': host_folder_is_a_link,
                'beside_is_a_folder': beside_is_a_folder}
        for name, make in rows.items():
            with self.subTest(name):
                out = os.path.join(base, name)
                if name == 'folder_under_a_file':
                    out = os.path.join(base, 'a-file', 'presigned')
                path = make(out)
                r = self.presign(self.presign_config(), out, '1.0')
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertRegex(r.stderr, r'\Apresign: .*%s' % re.escape(path))

    def test_presign_refuses_links(self):
        """A link planted where presign writes beside (FILE.new) is removed, never followed:
        what it names is left as it was, and nothing is made where a dangling one points."""
        base = tempfile.mkdtemp(dir=self.server.root)
        out = os.path.join(base, 'presigned')
        os.makedirs(os.path.join(out, HOST))
        victim = os.path.join(base, 'victim')
        hosts.write(victim, 'keep me', mode=0o600)
        nowhere = os.path.join(base, 'made-through-a-link')
        os.symlink(victim, os.path.join(out, HOST, '1.0.new'))
        os.symlink(nowhere, os.path.join(out, 'NO.new'))
        r = self.presign(self.presign_config(), out, '1.0')
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(victim) as f:
            self.assertEqual(f.read(), 'keep me')
        self.assertEqual(os.stat(victim).st_mode & 0o7777, 0o600)
        self.assertFalse(os.path.lexists(nowhere))
        self.assertPresigned(os.path.join(out, HOST, '1.0'),
                             'http://%s/checknewupdates.php?version=1.0' % HOST)
        self.assertFalse(os.path.islink(os.path.join(out, 'NO')))
        self.assertEqual(sorted(os.listdir(os.path.join(out, HOST))), ['1.0'])

    def test_cnu_fetch_accepts_the_signed_answer(self):
        if not CNU_FETCH:
            self.skipTest('no cnu-fetch with --key in this build')
        port = self.server.host.port
        url = 'http://127.0.0.1%s%s?version=1.0' % ('' if port == 80 else ':%d' % port,
                                                    self.paths['fetch'])
        right, other = (signed_answer.public_hex(k) for k in (self.test_key, self.other_key))
        rows = {'right_key': (right, '', MESSAGE, 0, 'signature: valid'),
                'other_key': (other, '', MESSAGE, 1, 'signature: invalid'),
                # The launcher's verifier over the URL with the user's languages.
                'languages': (right, '&languages=de-AT,de', LANGUAGE_MESSAGES['de'], 0,
                              'signature: valid')}
        for name, (key, languages, message, status, verdict) in rows.items():
            with self.subTest(name):
                r = subprocess.run([CNU_FETCH, '--key', key, url + languages],
                                   capture_output=True)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertTrue(r.stderr.decode().startswith(verdict), r.stderr)
                fields = r.stdout.split(b'~')
                self.assertEqual(len(fields), 6, r.stdout)
                self.assertEqual(fields[:4], [b'OK', TARGET.encode(), message.encode(),
                                              b'MB_YESNO'])

    def test_cnu_fetch_checks_the_url_as_sent(self):
        """A query URL without a path: the request line carries "/?version=1.0", the server signs
        that, and cnu-fetch --key, like the launcher, checks the URL as sent, not as written."""
        if not CNU_FETCH:
            self.skipTest('no cnu-fetch with --key in this build')
        www = self.server.host.www
        shutil.copyfile(os.path.join(SERVER_DIR, 'checknewupdates.php'),
                        os.path.join(www, 'index.php'))
        port = self.server.host.port
        host = '127.0.0.1' if port == 80 else '127.0.0.1:%d' % port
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


class CaddyTest(unittest.TestCase):
    """Caddy serving presign --https's files with the shipped Caddyfile, over HTTPS with a
    certificate from its own CA, plain HTTP redirected to HTTPS; and the script through the
    README's php_fastcgi site."""

    @classmethod
    def setUpClass(cls):
        if hosts.HOSTS[HOST_NAME].serves_script:
            raise unittest.SkipTest('pre-signed files over HTTPS only: see ServerTest')
        cls.server = Server()
        # Readable by the script's user (php-fpm's workers), as the other hosts' key.
        cls.test_key = cls.server.key('test-p256.pem',
                                      source=os.path.join(KEYS_DIR, 'test-p256.pem'))
        config = os.path.join(cls.server.etc, 'presign.ini')
        folder = os.path.join(cls.server.root, 'presigned-https')
        before = int(time.time())
        hosts.write(config, ini(latest_version='1.2', target=TARGET, message=MESSAGE,
                                mode='MB_YESNO', private_key=cls.test_key,
                                validity_seconds=VALIDITY, hosts=HOST, **language_keys()))
        r = subprocess.run(['php', os.path.join(SERVER_DIR, 'checknewupdates.php'), 'presign',
                            '--https'] + presign_language_options() + [folder, '1.0', '1.1',
                                                                       '1.2'],
                           env=dict(os.environ, KORVAN_CNU_CONFIG=config),
                           capture_output=True, text=True)
        if r.returncode:
            raise RuntimeError('presign failed: ' + r.stderr)
        cls.made = (before, int(time.time()))
        cls.presign_rollout_draws(folder)
        cls.server.host.static_case(None, folder)
        cls.script = cls.server.host.variable_case('script', config)
        cls.server.start()

    presign = classmethod(ServerTest.presign.__func__)
    presign_rollout_draws = classmethod(ServerTest.presign_rollout_draws.__func__)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def get(self, query, host=HOST, tls=True, encoding='identity'):
        target = '/checknewupdates.php' + ('?' + query if query else '')
        return self.server.get(target, host=host, tls=tls, encoding=encoding)

    def answer(self, query, **kw):
        status, headers, body = self.get(query, **kw)
        self.assertEqual(status, 200)
        names = [k for k, _ in headers]
        self.assertEqual(names.count('content-length'), 1, headers)
        self.assertNotIn('transfer-encoding', names)
        self.assertNotIn('content-encoding', names)
        self.assertEqual(int(dict(headers)['content-length']), len(body))
        self.assertEqual(dict(headers)['content-type'], 'text/plain')
        return body

    def test_offers_signed_for_https(self):
        for name, (version, encoding) in {'1.0': ('1.0', 'identity'), '1.1': ('1.1', 'identity'),
                                          'gzip_asked': ('1.0', 'gzip')}.items():
            with self.subTest(name):
                body = self.answer('version=' + version, encoding=encoding)
                fields = body.split(b'~')
                self.assertEqual(len(fields), 6, body)
                self.assertEqual(fields[:4], [b'OK', TARGET.encode(), MESSAGE.encode(),
                                              b'MB_YESNO'])
                self.assertTrue(self.made[0] + VALIDITY <= int(fields[4])
                                <= self.made[1] + VALIDITY)
                url = 'https://%s/checknewupdates.php?version=%s' % (HOST, version)
                for scheme_url, valid in ((url, True),
                                          (url.replace('https://', 'http://'), False)):
                    msg = signed_answer.message(scheme_url.encode(), fields[:4], fields[4])
                    self.assertEqual(signed_answer.verify(self.test_key, msg,
                                                          fields[5].decode()), valid, scheme_url)

    def test_languages(self):
        check_presigned_languages(
            self, self.answer,
            lambda q: 'https://%s/checknewupdates.php?%s' % (HOST, q), self.test_key, self.made)

    def test_rollout_drawn_by_the_host(self):
        """As ServerTest.test_presigned_rollout_drawn_by_the_host, through the Caddyfile."""
        target = '/checknewupdates.php'
        check_drawn_by_the_host(self, lambda q, count: many_gets(
            self.server.host.port_of(target, tls=True), target + '?' + q, count,
            ca=self.server.tls['ca']))

    def test_every_other_query_no(self):
        rows = {'same_version': 'version=1.2', 'not_presigned': 'version=0.9',
                'malformed': 'version=1.0x', 'extra_parameter': 'version=1.0&x=1',
                'no_query': '', 'path_in_version': 'version=../NO',
                'encoded_dot': 'version=1%2E0'}
        for name, query in rows.items():
            with self.subTest(name):
                self.assertEqual(self.answer(query), b'NO')
        # The files are signed for the lower-case host: another spelling gets NO, not an offer
        # that its launcher would refuse.
        self.assertEqual(self.answer('version=1.0', host=HOST.upper()), b'NO')

    def test_script_over_https(self):
        """php_fastcgi passes HTTPS: the script signs for https://, from the Host as sent."""
        before = int(time.time())
        status, headers, body = self.server.get(self.script + '?version=1.0', tls=True)
        self.assertEqual(status, 200)
        self.assertEqual(int(dict(headers)['content-length']), len(body))
        self.assertNotIn('content-encoding', dict(headers))
        fields = body.split(b'~')
        self.assertEqual(len(fields), 6, body)
        self.assertTrue(before + VALIDITY <= int(fields[4]) <= int(time.time()) + VALIDITY)
        url = 'https://%s%s?version=1.0' % (HOST, self.script)
        for scheme_url, valid in ((url, True), (url.replace('https://', 'http://'), False)):
            msg = signed_answer.message(scheme_url.encode(), fields[:4], fields[4])
            self.assertEqual(signed_answer.verify(self.test_key, msg, fields[5].decode()),
                             valid, scheme_url)

    def test_plain_http_redirected(self):
        """The launcher's plain query gets Caddy's redirect to HTTPS: NO for a launcher without
        CNU_UseHttps (it follows no redirect)."""
        status, headers, body = self.get('version=1.0', tls=False)
        self.assertIn(status, (301, 302, 307, 308))
        self.assertEqual(dict(headers).get('location'),
                         'https://%s/checknewupdates.php?version=1.0' % HOST)
        self.assertFalse(body.startswith(b'OK'))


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
    if '--host' in args:
        i = args.index('--host')
        HOST_NAME = args[i + 1]
        del args[i:i + 2]
    if '--cnu-fetch' in args:
        i = args.index('--cnu-fetch')
        CNU_FETCH = args[i + 1]
        del args[i:i + 2]
    if len(args) < 2:
        sys.exit(__doc__)
    SERVER_DIR, KEYS_DIR = os.path.abspath(args[0]), os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0], '-v'] + args[2:])
