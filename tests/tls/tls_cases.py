#!/usr/bin/env python3
"""The query over HTTPS against real TLS servers, one named row of ROWS per run, inside
scripts/sandbox (its hosts file: tests/tls/hosts):

    tls_cases.py ROW DRIVER CNU_SIGN CNU_FETCH   (DRIVER: tls-query, or tls-query.exe for the
                                                  Wine rows; CNU_FETCH for the tool's rows)
    tls_cases.py --list native|wine
    tls_cases.py --measure DRIVER CNU_SIGN N   (a figure, not a test: the query's time over HTTPS
                                                and over plain HTTP, N of each in turns, medians)

The test makes its own certificates with the openssl tool: a root CA, an intermediate below it
whose revocation list a loopback server hands out, leaf certificates for the query host (good,
wildcard, expired, not yet valid, another name, for client authentication only, revoked, with an
unreachable list), and some not under that root (another CA, self-signed). Each row names the
server (nginx, Apache or Caddy from Debian, each with a config of its own; or a scripted one that
closes, stalls or trickles the handshake), its certificate and protocols, what listens on the
plain port 80, the proxy, the launcher's key, and what must come out: the answer (or NO), the URL
that carried it, the offer, and the time bound; with a proxy, the bytes the proxy got, checked by
a recording relay in front of tinyproxy.

Natively the test CA is handed to the client with --ca. Under Wine (the win64 client, whose TLS is
the system's), it goes into the user's root store in the registry
(HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\<SHA-1>, value Blob), where
crypt32 reads it."""
import hashlib
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'common'))
from loopback import (  # noqa: E402  (the shared pieces, found through the path above)
    CONNECTIONS, TINY, TMP, USER_SETTINGS, WINHTTP_SETTINGS, Recorder, answering,
    connection_settings, read_head, reg_add, relay, serve, start_tinyproxy, wait_for)
# Debian's nginx and apache2 are in /usr/sbin, which a normal user's PATH lacks.
sys.path.insert(0, os.path.join(ROOT, 'scripts', 'lib'))
from find_program import find_program  # noqa: E402
HOST = 'public.korvan.updates.korvan.test'
SERVER = 'updates.korvan.test/checknewupdates.php'
PATH = '/checknewupdates.php?version=1.0'
HTTPS_URL = 'https://%s%s' % (HOST, PATH)
HTTP_URL = 'http://%s%s' % (HOST, PATH)
ANSWER = 'OK~https://korvan.example/download~New version~MB_YESNO'
CRL_PORT, CRL_DEAD, CRL_SILENT, RELAY = 8090, 8091, 8092, 3130
CRL_ROOT, PROXY_SILENT, PROXY_CLOSED = 8093, 3131, 3133
# A status line a hostile server sends: a carriage return and a forged line after it, DEL, a
# clear-screen and a window-title sequence, a bell, a C1 CSI.
HOSTILE_STATUS = b'X\rverdict: forged\x7f\x1b[2J\x1b]0;owned\x07\x9b1m'
# A certificate subject carrying the same (OpenSSL shows the C0 ones and DEL escaped itself).
HOSTILE_CN = 'korvan \x1b[2J\rfetch: tls: verdict: forged\n\x7f\u009b31m'
HEADERS = ('Accept: text/html, */*\r\nAccept-Encoding: identity\r\n'
           'User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n')
GET = 'GET %s HTTP/1.1\r\nHost: %s\r\n%s' % (PATH, HOST, HEADERS)
CONNECT = ('CONNECT %s:443 HTTP/1.1\r\nHost: %s:443\r\n'
           'User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n' % (HOST, HOST))

# The rows. server: (kind, certificate) on 127.0.0.1:443 with kind nginx, apache, caddy,
# nginx_tls10 (TLS 1.0 only), nginx_404 (a 404 for the script), nginx_plain (plain HTTP on
# 443), close, stall, trickle (scripted), silent_connect (connects never answered), or None (443
# closed). tool: cnu-fetch's arguments (tool_url: its URL, the https:// one unless given).
# port80: what answers plain HTTP: None (closed), 'redirect' (a 301 to https, as HTTPS-only hosts
# do), 'signed' (the answer signed for the http:// URL), 'silent' (never answers), 'hostile' (a
# status line of control bytes). proxy: 'relay' (tinyproxy behind a recording relay), 'silent'
# (takes CONNECT, never answers), 'relay_then_closed' (under Wine a list of two in the user's
# settings: the relay, then a closed port) or 'machine' (under Wine the relay as the machine's
# WinHTTP setting's https= entry, the user's settings direct). dns 'slow': a name server answering after 2 s, the query host
# one the hosts file lacks. refuses: the OpenSSL call that fails. key: the launcher carries the
# test key; answer 'signed' is the answer signed for the https:// URL. url: the URL that must
# have carried the answer ('' for none). offer: ask or none. ms: (at least, at most). terminal:
# text the tool must show escaped, no raw control byte beside it. WHY below: the line of the
# trace that says why.
OK = dict(answer=ANSWER, url=HTTPS_URL, offer='ask', ms=(0, 5000))
NO = dict(answer='NO', url='', offer='none', ms=(0, 5000))
ROWS = {
    'valid': dict(server=('nginx', 'good'), **OK),
    'valid_apache': dict(server=('apache', 'good'), **OK),
    'valid_caddy': dict(server=('caddy', 'good'), **OK),
    'wildcard': dict(server=('nginx', 'wildcard'), **OK),
    # A wildcard stands for one label: *.updates.korvan.test does not name public.korvan.<...>.
    'wildcard_two_labels': dict(server=('nginx', 'wildcard_parent'), **NO),
    'expired': dict(server=('nginx', 'expired'), **NO),
    'not_yet_valid': dict(server=('nginx', 'future'), **NO),
    'wrong_name': dict(server=('nginx', 'other_name'), **NO),
    'untrusted_ca': dict(server=('nginx', 'other_ca'), **NO),
    'self_signed': dict(server=('nginx', 'self_signed'), **NO),
    'client_auth_only': dict(server=('nginx', 'client_auth'), **NO),
    'intermediate_missing': dict(server=('nginx', 'good_alone'), **NO),
    'tls10_only': dict(server=('nginx_tls10', 'good'), **NO),
    'plain_http_on_443': dict(server=('nginx_plain', None), **NO),
    'closes_mid_handshake': dict(server=('close', None), **NO),
    'stalls_mid_handshake': dict(server=('stall', None), **dict(NO, ms=(4900, 10000))),
    'trickles_handshake': dict(server=('trickle', None), **dict(NO, ms=(4900, 10000))),
    'crl_unreachable': dict(server=('nginx', 'crl_dead'), **OK),
    'crl_stalls': dict(server=('nginx', 'crl_silent'), **dict(OK, ms=(2400, 5000))),
    'revoked': dict(server=('nginx', 'revoked'), **NO),
    # A wildcard stands for a whole label: pub*.korvan.<...> names nothing.
    'partial_wildcard': dict(server=('nginx', 'partial_wildcard'), **NO),
    # The intermediate itself revoked by the root's list (the leaf's list unreachable).
    'revoked_intermediate': dict(server=('nginx', 'under_revoked_int'), **NO),
    # A leaf naming the host only in its subject CN, without subjectAltName: refused, as browsers
    # refuse it.
    'cn_without_san': dict(server=('nginx', 'cn_only'), **NO),
    # An answer cut short (a man in the middle cutting at a record boundary turns MB_YESNO into
    # MB_YES): a Content-Length body two bytes short, or an until-close body, with the TCP
    # connection closed without close_notify, or with close_notify after a short Content-Length
    # body: NO. An until-close body that ends with close_notify is whole.
    'cut_short_no_close_notify': dict(server=('cut_length', 'good'), **NO),
    'cut_short_close_notify': dict(server=('cut_length_notify', 'good'), **NO),
    'until_close_no_close_notify': dict(server=('cut_until_close', 'good'), **NO),
    'until_close_close_notify': dict(server=('until_close_notify', 'good'), **OK),
    'signed_over_https': dict(server=('nginx', 'good'), key=True, answer='signed', url=HTTPS_URL,
                              offer='ask', ms=(0, 5000)),
    'through_tinyproxy': dict(server=('nginx', 'good'), proxy='relay', at_proxy=CONNECT, **OK),
    # The machine-wide WinHTTP setting (as `netsh winhttp set proxy` writes it) naming a proxy
    # for https only: the https:// query tunnels through it.
    'through_machine_https_proxy': dict(server=('nginx', 'good'), proxy='machine',
                                        at_proxy=CONNECT, **OK),
    'proxy_refuses_connect': dict(server=('nginx', 'good'), proxy='relay',
                                  tiny='ConnectPort 563\n', at_proxy=CONNECT, **NO),
    'proxy_demands_auth': dict(server=('nginx', 'good'), proxy='relay',
                               tiny='BasicAuth korvan secret\n', at_proxy=CONNECT, **NO),
    # The fallback: a launcher with a key, and no TLS session at all: the signed plain answer.
    'fallback_443_refused_key': dict(server=None, port80='signed', key=True, answer='signed80',
                                     url=HTTP_URL, offer='ask', at80=GET, ms=(0, 5000)),
    'fallback_plain_on_443_key': dict(server=('nginx_plain', None), port80='signed', key=True,
                                      answer='signed80', url=HTTP_URL, offer='ask', at80=GET,
                                      ms=(0, 5000)),
    'fallback_proxy_refuses_connect_key': dict(
        server=('nginx', 'good'), proxy='relay',
        tiny='ConnectPort 563\n', at_proxy=CONNECT, port80='signed', key=True, answer='signed80',
        url=HTTP_URL, offer='ask', at80=GET, ms=(0, 5000)),
    # ... never after a certificate refusal, never without a key.
    # ... nor when the handshake ran out of time: a server that took the ClientHello may be one
    # that holds the answer back; nothing is asked on port 80.
    'no_fallback_handshake_stalls_key': dict(server=('stall', None), port80='signed', key=True,
                                             at80=None, **dict(NO, ms=(4900, 10000))),
    # ... nor when judging the certificate waits on a list server that never answers: the
    # certificate is judged without that list, the signed answer comes over TLS.
    'no_fallback_crl_stalls_key': dict(server=('nginx', 'crl_silent'), port80='signed', key=True,
                                       answer='signed', url=HTTPS_URL, offer='ask', at80=None,
                                       ms=(2400, 5000)),
    'no_fallback_bad_certificate_key': dict(server=('nginx', 'expired'), port80='signed',
                                            key=True, at80=None, **NO),
    # ... nor when one of several proxies got as far as the certificate: the first refuses
    # it, the second proxy's port is closed (a failure before any session, but not the only one).
    'no_fallback_two_proxies_certificate_then_closed_key': dict(
        server=('nginx', 'expired'), proxy='relay_then_closed', at_proxy=CONNECT,
        port80='signed', key=True, at80=None, **NO),
    # ... nor after an answer came over TLS (here the server's 404).
    'no_fallback_after_answer_over_tls_key': dict(
        server=('nginx_404', 'good'), port80='signed', key=True,
        at80=None, **NO),
    'no_fallback_without_key': dict(server=None, port80='signed', at80=None, **NO),
    # Everything slow at once, for a launcher with a key: a name server that answers after 2 s
    # (each look-up), 443 never answering the connect (so the fallback is taken), port 80
    # connecting and never answering: the query still ends at its bound of about 10 s (asserted
    # before twice it), the fallback included.
    'slow_everything_key': dict(server=('silent_connect', None), port80='silent', dns='slow',
                                key=True, **dict(NO, ms=(9500, 20000))),
    # A proxy that takes CONNECT and never answers: the query's bound ends it.
    'proxy_silent_after_connect': dict(server=('nginx', 'good'), proxy='silent',
                                       **dict(NO, ms=(4900, 10000))),
    # The maker's tool: cnu-fetch --ca --key over HTTPS prints the answer, the TLS steps and the
    # signature's verdict; without --ca the test CA is not trusted.
    'cnu_fetch_ca_key': dict(server=('nginx', 'good'),
                             key=True, tool=['--ca', 'CA', '--key', 'KEY'],
                             tool_err='signature: valid', **dict(OK, answer='signed')),
    'cnu_fetch_without_ca': dict(server=('nginx', 'good'),
                                 tool=[], tool_err='cnu-fetch: ', **NO),
    # An OpenSSL call that fails (refuses: the one tests/tls/OpenSslRefuses.c makes fail) ends
    # the query before the handshake: matching the name is never left out, and no fallback.
    'name_check_not_set_key': dict(server=('nginx', 'other_name'), refuses='set1_host',
                                   port80='signed', key=True, at80=None, **NO),
    'server_name_not_set': dict(server=('nginx', 'good'), refuses='sni', **NO),
    # ... nor the purpose (the good leaf: without the refusal the answer would come), nor, for a
    # server named by its address (the tool's URL; the launcher's names are never addresses),
    # the address the certificate must carry.
    'purpose_check_not_set': dict(server=('nginx', 'good'), refuses='purpose', **NO),
    'address_check_not_set': dict(server=('nginx', 'good'), refuses='set1_ip',
                                  tool=['--ca', 'CA'],
                                  tool_url='https://127.0.0.1%s' % PATH, tool_err='cnu-fetch: ',
                                  **NO),
    # Without --key the tool is a launcher without a key: no fallback to plain HTTP.
    'cnu_fetch_without_key_no_fallback': dict(server=None, port80='signed', tool=['--ca', 'CA'],
                                              tool_err='cnu-fetch: ', at80=None, **NO),
    # Text from outside on the maker's terminal, every control byte escaped (terminal=...: the
    # escaped form that must be there): a certificate's subject, a hostile reply.
    'cnu_fetch_hostile_subject': dict(
        server=('nginx', 'hostile_subject'), tool=['--ca', 'CA'],
        tool_err='fetch: tls: verdict: trusted',
        terminal='\\0Dfetch: tls: verdict: forged\\0A\\7F\xc2\\x9b31m', **OK),
    'cnu_fetch_hostile_reply': dict(
        server=None, port80='hostile', tool=[], tool_url=HTTP_URL, tool_err='cnu-fetch: ',
        terminal='X\\rverdict: forged\\x7f\\x1b[2J\\x1b]0;owned\\x07\\x9b1m', **NO),
    # Opted out: today's request on port 80, which an HTTPS-only host redirects: NO.
    'property_false_https_only': dict(server=('nginx', 'good'), port80='redirect', plain=True,
                                      at80=GET, **NO),
}

# Natively, the trace line (a pattern) that says why: the reasons are OpenSSL's there.
WHY = {
    'valid': 'verdict: trusted',
    'wildcard': 'verdict: trusted',
    'wildcard_two_labels': 'verdict: refused: hostname mismatch',
    'expired': 'verdict: refused: certificate has expired',
    'not_yet_valid': 'verdict: refused: certificate is not yet valid',
    'wrong_name': 'verdict: refused: hostname mismatch',
    'untrusted_ca': 'verdict: refused: unable to get local issuer certificate',
    'self_signed': 'verdict: refused: self-signed certificate',
    'client_auth_only': 'verdict: refused: unsuitable certificate purpose',
    'intermediate_missing': 'verdict: refused: unable to get local issuer certificate',
    'tls10_only': 'handshake failed: .*protocol version',
    'plain_http_on_443': 'handshake failed: wrong version number',
    'closes_mid_handshake': 'handshake failed: the server closed the connection',
    'stalls_mid_handshake': 'did not finish before the deadline',
    'trickles_handshake': 'did not finish before the deadline',
    'crl_unreachable': 'crl_dead: list http://crl.korvan.test:8091/int.crl not available .*',
    'crl_stalls': 'crl_silent: list http://crl.korvan.test:8092/int.crl not available .*',
    'revoked': 'verdict: refused: .* is revoked',
    'partial_wildcard': 'verdict: refused: hostname mismatch',
    'revoked_intermediate': 'verdict: refused: the certificate CN=Korvan Test Revoked '
                            'Intermediate is revoked',
    'no_fallback_handshake_stalls_key': 'tls: no fallback to plain HTTP',
    'proxy_silent_after_connect': 'proxy: entry failed: no data before the deadline',
    'slow_everything_key': 'over plain HTTP: no data before the deadline',
    'cn_without_san': 'verdict: refused: hostname mismatch',
    'cut_short_no_close_notify': 'without ending the TLS session',
    'cut_short_close_notify': '2 bytes short of the Content-Length',
    'until_close_no_close_notify': 'without ending the TLS session',
    'proxy_refuses_connect': 'refused CONNECT: HTTP status 403',
    'no_fallback_two_proxies_certificate_then_closed_key': 'tls: no fallback to plain HTTP',
    'through_machine_https_proxy': 'proxy: .*machine WinHTTP setting -> PROXY 127.0.0.1:%d'
                                   % RELAY,
    'proxy_demands_auth': 'refused CONNECT: HTTP status 407',
    'fallback_443_refused_key': 'tls: fallback to plain HTTP: http://',
    'fallback_plain_on_443_key': 'tls: fallback to plain HTTP: http://',
    'fallback_proxy_refuses_connect_key': 'tls: fallback to plain HTTP: http://',
    'no_fallback_bad_certificate_key': 'tls: no fallback to plain HTTP',
    'no_fallback_after_answer_over_tls_key': 'no fallback to plain HTTP',
    'name_check_not_set_key': "handshake not started: OpenSSL would not check the "
                              "certificate's name",
    'server_name_not_set': 'handshake not started: OpenSSL would not send the server name',
    'purpose_check_not_set': "handshake not started: OpenSSL would not check the certificate's "
                             'purpose',
    'address_check_not_set': "handshake not started: OpenSSL would not check the certificate's "
                             'address',
    'cnu_fetch_ca_key': 'fetch: tls: verdict: trusted',
    'cnu_fetch_without_ca': 'fetch: tls: verdict: refused: ',
}
# Under Wine, the same for Schannel and crypt32: the refusals in the native side's words with
# Windows' codes beside them, the rest the client's own text.
WINE_WHY = dict(
    {k: v for k, v in WHY.items() if 'fallback' in k or 'proxy' in k or 'cut' in k},
    valid='verdict: trusted',
    wildcard='verdict: trusted',
    wildcard_two_labels=r'verdict: refused: hostname mismatch \(0x800b010f\)',  # CERT_E_CN_NO_MATCH
    expired=r'verdict: refused: certificate has expired \(0x800b0101\)',  # CERT_E_EXPIRED
    not_yet_valid=r'verdict: refused: certificate is not yet valid \(0x800b0101\)',
    wrong_name=r'verdict: refused: hostname mismatch \(0x800b010f\)',
    # CERT_E_CHAINING: that CA is nowhere
    untrusted_ca=r'verdict: refused: unable to get local issuer certificate \(0x800b010a\)',
    self_signed=r'verdict: refused: self-signed certificate \(0x800b0109\)',  # UNTRUSTEDROOT
    client_auth_only=r'verdict: refused: unsuitable certificate purpose \(0x800b0110\)',
    intermediate_missing=r'verdict: refused: unable to get local issuer certificate \(0x800b010a\)',
    cn_without_san=r'verdict: refused: hostname mismatch \(0x800b010f\)',
    tls10_only=r'handshake failed: the server offers no protocol we accept \(it chose TLS 1\.0',
    plain_http_on_443='handshake failed: the server does not speak TLS',
    closes_mid_handshake='handshake failed: the server closed the connection during the handshake',
    stalls_mid_handshake='handshake failed: timed out',
    trickles_handshake='handshake failed: timed out',
    crl_unreachable='revocation: not known: ',
    crl_stalls='revocation: not known: no answer within ',
    revoked=r'verdict: refused: the certificate is revoked \(0x80092010\)',  # CRYPT_E_REVOKED
)
# Two proxies in a list, and the machine's WinHTTP setting, are Windows' (http_proxy and
# https_proxy name one proxy each).
WINE_ONLY = {'no_fallback_two_proxies_certificate_then_closed_key', 'through_machine_https_proxy'}
NATIVE_ROWS = [r for r in ROWS if r not in WINE_ONLY]
# --ca and the preloaded OpenSSL faults are native only.
# Rows not yet watched under Wine (whose side another table checks): native only for now.
NATIVE_ONLY = {'partial_wildcard', 'revoked_intermediate', 'proxy_silent_after_connect',
               'no_fallback_handshake_stalls_key', 'no_fallback_crl_stalls_key',
               'slow_everything_key'}
WINE_ROWS = [r for r in ROWS if 'tool' not in ROWS[r] and 'refuses' not in ROWS[r] and
             r not in NATIVE_ONLY]


def sh(*cmd, env=None):
    # The CA config names $ENV::SAN and $ENV::CDP: set for every call, used by the leaves.
    env = dict(env or os.environ)
    env.setdefault('SAN', 'DNS:unused')
    env.setdefault('CDP', 'http://unused/')
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    if r.returncode:
        sys.exit('%s failed: %s' % (' '.join(cmd), r.stderr.decode()))


# ---- certificates ----------------------------------------------------------------------------

CA_CONF = '''[ca]
default_ca = int
[int]
dir = %(d)s
database = %(d)s/index.txt
new_certs_dir = %(d)s/new
serial = %(d)s/serial
crlnumber = %(d)s/crlnumber
certificate = %(d)s/int.pem
private_key = %(d)s/int.key
default_md = sha256
policy = any
default_days = 30
default_crl_days = 30
unique_subject = no
[any]
commonName = supplied
[leaf]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $ENV::SAN
crlDistributionPoints = URI:$ENV::CDP
[client]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = clientAuth
subjectAltName = $ENV::SAN
crlDistributionPoints = URI:$ENV::CDP
[ca_ext]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
[cn_only]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
crlDistributionPoints = URI:$ENV::CDP
[self]
basicConstraints = critical,CA:false
extendedKeyUsage = serverAuth
subjectAltName = DNS:%(host)s
'''


def make_certificates(d):
    """The PEM files under d: root.pem (the test CA), and for each name of LEAVES NAME.pem (its
    chain: leaf then intermediate), NAME.key, NAME-alone.pem (the leaf only)."""
    os.makedirs(d + '/new', exist_ok=True)
    open(d + '/index.txt', 'w').close()
    with open(d + '/serial', 'w') as f:
        f.write('1000\n')
    with open(d + '/crlnumber', 'w') as f:
        f.write('01\n')
    conf = d + '/ca.cnf'
    with open(conf, 'w') as f:
        f.write(CA_CONF % {'d': d, 'host': HOST})
    # RSA: Wine's crypt32 now and then refuses a valid P-256 signature (TRUST_E_CERT_SIGNATURE).
    new_key = ['-newkey', 'rsa:2048', '-nodes']
    for root in ('root', 'other-root'):
        sh('openssl', 'req', '-x509', *new_key, '-keyout', '%s/%s.key' % (d, root), '-out',
           '%s/%s.pem' % (d, root), '-subj', '/CN=Korvan Test %s' % root, '-days', '3650',
           '-addext', 'basicConstraints=critical,CA:true', '-addext',
           'keyUsage=critical,keyCertSign,cRLSign')
    sh('openssl', 'req', *new_key, '-keyout', d + '/int.key', '-out', d + '/int.csr', '-subj',
       '/CN=Korvan Test Intermediate')
    sh('openssl', 'x509', '-req', '-in', d + '/int.csr', '-CA', d + '/root.pem', '-CAkey',
       d + '/root.key', '-CAcreateserial', '-days', '3650', '-out', d + '/int.pem', '-extfile',
       conf, '-extensions', 'ca_ext')
    cdp = 'http://crl.korvan.test:%d/int.crl'
    leaves = {
        # name: (subject alt names, extensions, dates, list port)
        'good': ('DNS:' + HOST, 'leaf', None, CRL_PORT),
        'wildcard': ('DNS:*.korvan.updates.korvan.test', 'leaf', None, CRL_PORT),
        'wildcard_parent': ('DNS:*.updates.korvan.test', 'leaf', None, CRL_PORT),
        'expired': ('DNS:' + HOST, 'leaf', ('20200101000000Z', '20210101000000Z'), CRL_PORT),
        'future': ('DNS:' + HOST, 'leaf', ('20900101000000Z', '20910101000000Z'), CRL_PORT),
        'other_name': ('DNS:other.korvan.test', 'leaf', None, CRL_PORT),
        'client_auth': ('DNS:' + HOST, 'client', None, CRL_PORT),
        'revoked': ('DNS:' + HOST, 'leaf', None, CRL_PORT),
        'crl_dead': ('DNS:' + HOST, 'leaf', None, CRL_DEAD),
        'crl_silent': ('DNS:' + HOST, 'leaf', None, CRL_SILENT),
        'partial_wildcard': ('DNS:pub*.korvan.updates.korvan.test', 'leaf', None, CRL_PORT),
        'hostile_subject': ('DNS:' + HOST, 'leaf', None, CRL_PORT),
        'cn_only': ('DNS:unused', 'cn_only', None, CRL_PORT),
    }
    subjects = {'hostile_subject': HOSTILE_CN}
    for name, (san, ext, dates, port) in leaves.items():
        # The subject: "<host> <name>", or the host alone where it is the only name.
        subject = HOST if ext == 'cn_only' else subjects.get(name, '%s %s' % (HOST, name))
        sh('openssl', 'req', *new_key, '-keyout', '%s/%s.key' % (d, name), '-out',
           '%s/%s.csr' % (d, name), '-utf8', '-subj', '/CN=' + subject)
        when = ['-startdate', dates[0], '-enddate', dates[1]] if dates else ['-days', '30']
        sh('openssl', 'ca', '-batch', '-config', conf, '-extensions', ext, *when, '-notext',
           '-in', '%s/%s.csr' % (d, name), '-out', '%s/%s-alone.pem' % (d, name),
           env=dict(os.environ, SAN=san, CDP=cdp % port))
    sh('openssl', 'ca', '-config', conf, '-revoke', d + '/revoked-alone.pem',
       )
    sh('openssl', 'ca', '-config', conf, '-gencrl', '-out', d + '/int.crl.pem',
       )
    sh('openssl', 'crl', '-in', d + '/int.crl.pem', '-outform', 'DER', '-out', d + '/int.crl')
    # A second intermediate, naming the root's list, which revokes it; a leaf under it (whose
    # own list nobody serves).
    root_conf = d + '/root.cnf'
    os.makedirs(d + '/rootca/new', exist_ok=True)
    open(d + '/rootca/index.txt', 'w').close()
    for f, v in (('serial', '2000'), ('crlnumber', '01')):
        with open('%s/rootca/%s' % (d, f), 'w') as out:
            out.write(v + '\n')
    with open(root_conf, 'w') as f:
        f.write(CA_CONF.replace('[int]', '[int_unused]').replace('default_ca = int',
                                                                 'default_ca = root')
                % {'d': d, 'host': HOST} +
                '[root]\ndir = %(d)s/rootca\ndatabase = %(d)s/rootca/index.txt\n'
                'new_certs_dir = %(d)s/rootca/new\nserial = %(d)s/rootca/serial\n'
                'crlnumber = %(d)s/rootca/crlnumber\ncertificate = %(d)s/root.pem\n'
                'private_key = %(d)s/root.key\ndefault_md = sha256\npolicy = any\n'
                'default_days = 30\ndefault_crl_days = 30\nunique_subject = no\n'
                '[ca_ext_cdp]\nbasicConstraints = critical,CA:true,pathlen:0\n'
                'keyUsage = critical,keyCertSign,cRLSign\n'
                'crlDistributionPoints = URI:http://crl.korvan.test:%(port)d/root.crl\n'
                % {'d': d, 'port': CRL_ROOT})
    sh('openssl', 'req', *new_key, '-keyout', d + '/int2.key', '-out', d + '/int2.csr', '-subj',
       '/CN=Korvan Test Revoked Intermediate')
    sh('openssl', 'ca', '-batch', '-config', root_conf, '-extensions', 'ca_ext_cdp', '-days',
       '3650', '-notext', '-in', d + '/int2.csr', '-out', d + '/int2.pem')
    sh('openssl', 'ca', '-config', root_conf, '-revoke', d + '/int2.pem')
    sh('openssl', 'ca', '-config', root_conf, '-gencrl', '-out', d + '/root.crl.pem')
    sh('openssl', 'crl', '-in', d + '/root.crl.pem', '-outform', 'DER', '-out', d + '/root.crl')
    sh('openssl', 'req', *new_key, '-keyout', d + '/under_revoked_int.key', '-out',
       d + '/under_revoked_int.csr', '-subj', '/CN=%s under_revoked_int' % HOST)
    sh('openssl', 'x509', '-req', '-in', d + '/under_revoked_int.csr', '-CA', d + '/int2.pem',
       '-CAkey', d + '/int2.key', '-CAcreateserial', '-days', '30', '-out',
       d + '/under_revoked_int-alone.pem', '-extfile', conf, '-extensions', 'leaf',
       env=dict(os.environ, SAN='DNS:' + HOST, CDP='http://crl.korvan.test:%d/int2.crl'
                % CRL_DEAD))
    with open(d + '/under_revoked_int.pem', 'w') as f:
        f.write(open(d + '/under_revoked_int-alone.pem').read() + open(d + '/int2.pem').read())
    # Not under the test root: another CA's leaf, and a self-signed one.
    sh('openssl', 'req', *new_key, '-keyout', d + '/other_ca.key', '-out', d + '/other_ca.csr',
       '-subj', '/CN=%s other CA' % HOST)
    sh('openssl', 'x509', '-req', '-in', d + '/other_ca.csr', '-CA', d + '/other-root.pem',
       '-CAkey', d + '/other-root.key', '-CAcreateserial', '-days', '30', '-out',
       d + '/other_ca-alone.pem', '-extfile', conf, '-extensions', 'self')
    sh('openssl', 'req', '-x509', *new_key, '-keyout', d + '/self_signed.key', '-out',
       d + '/self_signed-alone.pem', '-subj', '/CN=%s' % HOST, '-days', '30', '-extensions',
       'self', '-config', conf)
    intermediate = open(d + '/int.pem').read()
    for name in list(leaves) + ['other_ca', 'self_signed']:
        leaf = open('%s/%s-alone.pem' % (d, name)).read()
        chain = leaf + (intermediate if name in leaves else '')
        with open('%s/%s.pem' % (d, name), 'w') as f:
            f.write(chain)
    # The server that sends its leaf without the intermediate.
    for suffix in ('.key', '-alone.pem'):
        os.link('%s/good%s' % (d, suffix), '%s/good_alone%s' % (d, suffix))
    os.link(d + '/good-alone.pem', d + '/good_alone.pem')


# ---- servers ---------------------------------------------------------------------------------

def handshake_breaker(kind):
    def handle(conn):
        conn.recv(4096)  # the ClientHello
        if kind == 'close':
            conn.close()
            return
        if kind == 'stall':
            time.sleep(30)
            conn.close()
            return
        try:  # a handshake record header announcing more than ever comes, a byte at a time
            for b in b'\x16\x03\x03\x40\x00' + b'\x02' * 100:
                conn.sendall(bytes([b]))
                time.sleep(0.2)
        except OSError:
            pass
        conn.close()
    return handle


def slow_name_server(delay):
    """On 127.0.0.1:53 (the sandbox's resolv.conf names no server, so the resolver asks there):
    every A query answered with 127.0.0.1, every other with no record, each after delay s."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 53))

    def answer(query, peer):
        time.sleep(delay)
        i = 12
        while i < len(query) and query[i]:
            i += 1 + query[i]
        qtype = struct.unpack('>H', query[i + 1:i + 3])[0]
        record = (b'\xc0\x0c' + struct.pack('>HHIH', 1, 1, 60, 4) + bytes([127, 0, 0, 1])
                  if qtype == 1 else b'')
        s.sendto(query[:2] + struct.pack('>HHHHH', 0x8180, 1, 1 if record else 0, 0, 0)
                 + query[12:i + 5] + record, peer)

    def loop():
        while True:
            query, peer = s.recvfrom(4096)
            threading.Thread(target=answer, args=(query, peer), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()
    return s


def silent_connect(port):
    """A port whose connects are never answered: a listener that accepts nothing, its queue
    filled first, so that the kernel drops every later SYN."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(('127.0.0.1', port))
    s.listen(0)
    fillers = []
    for _ in range(4):
        c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        c.setblocking(False)
        c.connect_ex(('127.0.0.1', port))
        fillers.append(c)
    time.sleep(0.2)
    return s, fillers


def cutting(d, cert, kind, body):
    """TLS from Python's ssl module, answering with body as kind says: cut_length (two bytes short
    of its Content-Length, then the TCP connection closed without close_notify),
    cut_length_notify (the same, then close_notify), cut_until_close (no Content-Length, the last
    two bytes left out, no close_notify), until_close_notify (no Content-Length, the whole body,
    then close_notify)."""
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain('%s/%s.pem' % (d, cert), '%s/%s.key' % (d, cert))
    data = body.encode()

    def handle(conn):
        try:
            tls = context.wrap_socket(conn, server_side=True)
            read_head(tls)
            length = 'Content-Length: %d\r\n' % len(data) if 'length' in kind else ''
            sent = data[:-2] if kind.startswith('cut') else data
            tls.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n%sConnection: close\r\n\r\n'
                        % length.encode() + sent)
            time.sleep(0.2)
            if kind.endswith('notify'):
                tls.settimeout(2)
                try:
                    tls.unwrap()  # close_notify
                except OSError:
                    pass
            else:
                tls.shutdown(socket.SHUT_RDWR)  # the TCP connection only: no close_notify
            tls.close()
        except (OSError, ValueError):
            pass
    return handle


def silent(conn):
    time.sleep(30)
    conn.close()


def start_nginx(d, kind, cert, body):
    run = os.path.join(TMP, 'nginx')
    os.makedirs(run, exist_ok=True)
    temp = ''.join('%s_temp_path %s/%s;\n' % (t, run, t)
                   for t in ('client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'))
    if kind == 'nginx_plain':
        tls = 'listen 127.0.0.1:443;'
    else:
        tls = ('listen 127.0.0.1:443 ssl;\nssl_certificate %s/%s.pem;\n'
               'ssl_certificate_key %s/%s.key;\n' % (d, cert, d, cert))
        tls += ('ssl_protocols TLSv1;\nssl_ciphers DEFAULT:@SECLEVEL=0;\n'
                if kind == 'nginx_tls10' else 'ssl_protocols TLSv1.2 TLSv1.3;\n')
    conf = os.path.join(run, 'nginx.conf')
    with open(conf, 'w') as f:
        f.write('%spid %s/nginx.pid;\nerror_log %s/error.log;\ndaemon off;\nevents {}\n'
                'http {\n%saccess_log off;\nserver {\n%s\nserver_name %s;\n'
                'location = /checknewupdates.php {\ndefault_type text/plain;\nreturn %d \'%s\';\n'
                '}\n}\n}\n' % ('user nobody nogroup;\n' if os.getuid() == 0 else '', run, run,
                               temp, tls, HOST, 404 if kind == 'nginx_404' else 200, body))
    subprocess.Popen([find_program('nginx'), '-c', conf, '-p', run], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    wait_for(443, 'nginx')


def start_apache(d, cert, body):
    run = os.path.join(TMP, 'apache')
    os.makedirs(run + '/www', exist_ok=True)
    with open(run + '/www/checknewupdates.php', 'w') as f:
        f.write(body)
    mods = '/etc/apache2/mods-available/'
    lines = ['ServerRoot "%s"' % run, 'PidFile %s/apache.pid' % run, 'DefaultRuntimeDir %s' % run,
             'Mutex file:%s default' % run, 'Listen 127.0.0.1:443', 'ServerName ' + HOST,
             'ErrorLog %s/error.log' % run, 'LogLevel warn', 'TypesConfig /etc/mime.types']
    if os.getuid() == 0:
        lines += ['User nobody', 'Group nogroup']
    lines += ['Include %s%s.load' % (mods, m) for m in
              ('mpm_event', 'authz_core', 'mime', 'socache_shmcb', 'ssl')]
    lines += ['DocumentRoot "%s/www"' % run,
              '<Directory "%s/www">\n    Require all granted\n    ForceType text/plain\n'
              '</Directory>' % run,
              'SSLEngine on', 'SSLProtocol -all +TLSv1.2 +TLSv1.3',
              'SSLCertificateFile %s/%s.pem' % (d, cert),
              'SSLCertificateKeyFile %s/%s.key' % (d, cert)]
    conf = run + '/apache2.conf'
    with open(conf, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    subprocess.Popen([find_program('apache2'), '-f', conf, '-DFOREGROUND'], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    wait_for(443, 'apache2')


def start_caddy(d, cert, body):
    run = os.path.join(TMP, 'caddy')
    os.makedirs(run, exist_ok=True)
    conf = run + '/Caddyfile'
    with open(conf, 'w') as f:
        f.write('{\n\tadmin off\n\tauto_https disable_redirects\n\tstorage file_system %s/data\n'
                '}\n%s:443 {\n\tbind 127.0.0.1\n\ttls %s/%s.pem %s/%s.key\n'
                '\trespond /checknewupdates.php "%s" 200\n}\n' % (run, HOST, d, cert, d, cert,
                                                                 body))
    env = dict(os.environ, HOME=run, XDG_DATA_HOME=run + '/data', XDG_CONFIG_HOME=run + '/config')
    subprocess.Popen([find_program('caddy'), 'run', '--config', conf, '--adapter', 'caddyfile'], env=env,
                     stdout=open(run + '/caddy.log', 'w'), stderr=subprocess.STDOUT)
    wait_for(443, 'caddy')


# ---- Wine: the test CA in the user's root store ------------------------------------------------

def trust_under_wine(pem_path):
    der = subprocess.run(['openssl', 'x509', '-in', pem_path, '-outform', 'DER'],
                         capture_output=True, check=True).stdout
    thumb = hashlib.sha1(der).hexdigest().upper()
    # A serialized certificate element: property 32 (the encoded certificate), then its bytes.
    blob = struct.pack('<III', 32, 1, len(der)) + der
    key = 'HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\' + thumb
    reg_add(key, 'Blob', blob.hex())


def wine_proxy(proxy, machine=False):
    """A manual proxy in the user's settings, or (machine) the user's settings direct and the
    proxy as the machine's WinHTTP setting."""
    reg_add('HKCU\\' + CONNECTIONS, 'DefaultConnectionSettings',
            connection_settings(1 if machine else 3, '' if machine else proxy, '', '',
                                USER_SETTINGS))
    if machine:
        reg_add('HKLM\\' + CONNECTIONS, 'WinHttpSettings',
                connection_settings(2, proxy, '', '', WINHTTP_SETTINGS))


# ---- one row ---------------------------------------------------------------------------------

def test_key():
    text = open(os.path.join(ROOT, 'tests/component/SignatureVectors.h')).read()
    m = re.search(r'TestKey =\s*"([0-9a-f]+)"\s*"([0-9a-f]+)"', text)
    return m.group(1) + m.group(2)


def sign(cnu_sign, url):
    return subprocess.run([cnu_sign, os.path.join(ROOT, 'tests/keys/test-p256.pem'), url, '3600',
                           'OK', 'https://korvan.example/download', 'New version', 'MB_YESNO'],
                          capture_output=True, check=True).stdout.decode()


def query(driver, d, row, env):
    on_wine = driver.endswith('.exe')
    cmd = (['wine', driver] if on_wine else [driver, '--ca', d + '/root.pem'])
    if row.get('key'):
        cmd += ['--key', test_key()]
    if row.get('proxy'):
        cmd.append('--system-proxy')
    if row.get('plain'):
        cmd.append('--plain')
    # With a name server in the row, a host the hosts file does not hold, so that it is asked.
    cmd.append(SERVER.replace('korvan.test', 'korvan.example') if row.get('dns') else SERVER)
    out_path, err_path = os.path.join(TMP, 'query.out'), os.path.join(TMP, 'query.err')
    with open(out_path, 'wb') as out, open(err_path, 'wb') as err:
        # Files, not pipes: Wine's own services inherit the handles and outlive the program.
        subprocess.run(cmd, stdout=out, stderr=err, env=env, timeout=120)
    lines = open(out_path, 'rb').read().decode('latin-1').replace('\r', '').split('\n')
    trace = open(err_path, 'rb').read().decode('latin-1')
    fields = dict(l.split('=', 1) for l in lines[1:] if '=' in l)
    return lines[0], fields, trace


def run_tool(cnu_fetch, d, row, env):
    """cnu-fetch [--ca ROOT] [--key KEY] HTTPS_URL: its answer, and its standard error as the
    trace (its last line the verdict)."""
    args = [{'CA': d + '/root.pem', 'KEY': test_key()}.get(a, a) for a in row['tool']]
    start = time.monotonic()
    r = subprocess.run([cnu_fetch] + args + [row.get('tool_url', HTTPS_URL)],
                       capture_output=True, env=env,
                       timeout=60)
    ms = int((time.monotonic() - start) * 1000)
    ok = r.returncode == (1 if row.get('key') and row['answer'] == 'NO' else 0)
    fields = {'url': HTTPS_URL if row['url'] else 'none', 'offer': row['offer'], 'ms': str(ms),
              'signature': 'valid' if row.get('key') else 'not checked'}
    if not ok:
        fields['offer'] = 'exit status %d' % r.returncode
    return r.stdout.decode('latin-1'), fields, r.stderr.decode('latin-1')


def run_row(name, driver, cnu_sign, cnu_fetch=None, refuses_so=None):
    on_wine = driver.endswith('.exe')
    row = ROWS[name]
    d = os.path.join(TMP, 'pki')
    make_certificates(d)
    signed = sign(cnu_sign, HTTPS_URL)
    signed80 = sign(cnu_sign, HTTP_URL)
    body = signed if row.get('key') else ANSWER
    # The revocation lists: the intermediate's, a port nobody listens on, one that never answers.
    serve(CRL_PORT, answering(Recorder(), '200 OK', 'Content-Type: application/pkix-crl\r\n',
                              open(d + '/int.crl', 'rb').read()))
    serve(CRL_SILENT, silent)
    serve(CRL_ROOT, answering(Recorder(), '200 OK', 'Content-Type: application/pkix-crl\r\n',
                              open(d + '/root.crl', 'rb').read()))
    at80 = Recorder()
    if row.get('port80') == 'signed':
        serve(80, answering(at80, '200 OK', 'Content-Type: text/plain\r\n', signed80.encode()))
    elif row.get('port80') == 'redirect':
        serve(80, answering(at80, '301 Moved Permanently', 'Location: %s\r\n' % HTTPS_URL, b''))
    elif row.get('port80') == 'silent':
        serve(80, silent)
    elif row.get('port80') == 'hostile':
        serve(80, lambda conn: (read_head(conn), conn.sendall(HOSTILE_STATUS + b'\r\n\r\n'),
                                conn.close()))
    if row.get('dns') == 'slow':
        slow_name_server(2)
    server = row.get('server')
    if server:
        kind, cert = server
        if kind.startswith('nginx'):
            start_nginx(d, kind, cert, body)
        elif kind == 'apache':
            start_apache(d, cert, body)
        elif kind == 'caddy':
            start_caddy(d, cert, body)
        elif kind == 'silent_connect':
            kept = silent_connect(443)  # noqa: F841 (closed when collected)
        elif kind.startswith('cut') or kind.startswith('until'):
            serve(443, cutting(d, cert, kind, body))
        else:
            serve(443, handshake_breaker(kind))
    at_relay = Recorder()
    env = dict(os.environ)
    for k in ('http_proxy', 'https_proxy', 'HTTPS_PROXY', 'no_proxy', 'NO_PROXY'):
        env.pop(k, None)
    if row.get('proxy') == 'silent':
        serve(PROXY_SILENT, silent)
        env['https_proxy'] = 'http://127.0.0.1:%d/' % PROXY_SILENT
    elif row.get('proxy'):
        start_tinyproxy(row.get('tiny'))
        serve(RELAY, relay(at_relay, TINY, tunnel=True))
        env['https_proxy'] = 'http://127.0.0.1:%d/' % RELAY
        if on_wine and row['proxy'] == 'relay_then_closed':
            wine_proxy('https=127.0.0.1:%d;https=127.0.0.1:%d' % (RELAY, PROXY_CLOSED))
        elif on_wine:
            wine_proxy('https=127.0.0.1:%d' % RELAY, machine=row['proxy'] == 'machine')
    if on_wine:
        trust_under_wine(d + '/root.pem')
    if row.get('refuses'):
        env['LD_PRELOAD'] = refuses_so
        env['KORVAN_OPENSSL_REFUSES'] = row['refuses']
        # A sanitized client: its runtime then comes second, which is harmless here.
        env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'),
                                                     'verify_asan_link_order=0']))
    if 'tool' in row:
        answer, fields, trace = run_tool(cnu_fetch, d, row, env)
        last = trace.rstrip('\n').split('\n')[-1]
        if not last.startswith(row['tool_err']):
            trace += '\nFAIL: the last line of standard error is not %r' % row['tool_err']
            fields['offer'] = 'wrong verdict line'
        if 'terminal' in row:
            raw = re.search('[\x00-\x09\x0b-\x1f\x7f-\x9f]', trace)
            if raw or row['terminal'] not in trace:
                trace += ('\nFAIL: a raw control byte %r in standard error' % raw.group()
                          if raw else '\nFAIL: not shown escaped: %r' % row['terminal'])
                fields['offer'] = 'control bytes not escaped'
    else:
        answer, fields, trace = query(driver, d, row, env)
    want = {'signed': signed, 'signed80': signed80}.get(row['answer'], row['answer'])
    failures = []
    if answer != want:
        failures.append('answer %r, expected %r' % (answer, want))
    got_url = fields.get('url', '')
    if got_url != (row['url'] or 'none'):
        failures.append('carried by %r, expected %r' % (got_url, row['url'] or 'none'))
    if fields.get('offer') != row['offer']:
        failures.append('offer %r, expected %r' % (fields.get('offer'), row['offer']))
    if row.get('key') and row['offer'] != 'none' and fields.get('signature') != 'valid':
        failures.append('signature %r' % fields.get('signature'))
    ms = int(fields.get('ms', '-1'))
    lo, hi = row['ms']
    if not lo <= ms <= hi:
        failures.append('took %d ms, expected between %d and %d' % (ms, lo, hi))
    why = WINE_WHY if on_wine else WHY
    if name in why and not re.search(why[name], trace):
        failures.append('no trace line matching %r' % why[name])
    time.sleep(0.2)
    if 'at_proxy' in row:
        # The tunnel's request byte for byte, then TLS (a handshake record) when it was granted.
        want_after = '\x16\x03' if row['url'] == HTTPS_URL else ''
        got = at_relay.items
        if len(got) != 1 or got[0].split('|')[0] != row['at_proxy'] or \
                not got[0].split('|', 1)[1].startswith(want_after):
            failures.append('at the proxy %r, expected [%r + %r...]'
                            % (got, row['at_proxy'], want_after))
    if 'at80' in row:
        expected80 = [row['at80']] if row['at80'] else []
        if at80.items != expected80:
            failures.append('on port 80 %r, expected %r' % (at80.items, expected80))
    print('%s: %s in %d ms, carried by %s' % (name, answer, ms, got_url))
    if failures or row.get('report') or os.environ.get('TLS_CASES_TRACE'):
        print(trace)
    if failures:
        print('FAIL (%s): %s' % (name, '; '.join(failures)), file=sys.stderr)
        sys.exit(1)


def measure(driver, cnu_sign, n):
    d = os.path.join(TMP, 'pki')
    make_certificates(d)
    serve(CRL_PORT, answering(Recorder(), '200 OK', 'Content-Type: application/pkix-crl\r\n',
                              open(d + '/int.crl', 'rb').read()))
    start_nginx(d, 'nginx', 'good', ANSWER)
    serve(80, answering(Recorder(), '200 OK', 'Content-Type: text/plain\r\n', ANSWER.encode()))
    if driver.endswith('.exe'):
        trust_under_wine(d + '/root.pem')
    times = {'https': [], 'http': []}
    for i in range(2 * n):
        way = ('https', 'http')[(i + i // 2) % 2]  # ABBA order
        row = {'plain': way == 'http'}
        answer, fields, _ = query(driver, d, row, dict(os.environ))
        assert answer == ANSWER, answer
        times[way].append(int(fields['us']))
    med = {k: sorted(v)[len(v) // 2] for k, v in times.items()}
    print('query medians over %d each: plain HTTP %d us, HTTPS (nginx, %s, revocation list '
          'fetched) %d us, ratio %.2f' % (n, med['http'],
                                           'TLS 1.2' if driver.endswith('.exe') else 'TLS 1.3',
                                           med['https'],
                                           med['https'] / med['http']))


def main():
    if sys.argv[1] == '--list':
        print(';'.join(WINE_ROWS if sys.argv[2] == 'wine' else NATIVE_ROWS))
        return
    if sys.argv[1] == '--measure':
        measure(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return
    run_row(*sys.argv[1:6])


if __name__ == '__main__':
    main()
