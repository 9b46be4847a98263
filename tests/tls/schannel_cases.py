#!/usr/bin/env python3
"""TLS on Windows (Schannel, crypt32) against real TLS servers on loopback, one named row of ROWS
per run, inside scripts/sandbox --wine:

    schannel_cases.py ROW tls-probe.exe
    schannel_cases.py --list

The test makes its own certificates with the openssl tool (a root CA the probe adds to the user's
root store, an intermediate CA that issues the leaves, a second root nobody trusts), starts the
row's server (openssl s_server echoing lines reversed, or a small server of its own that
misbehaves), serves the intermediate's revocation list over HTTP where the row's leaf names one,
and runs tls-probe.exe under Wine. It checks the result (ok, or the failure's kind), the system's
reason for a refused certificate, the protocol, the echo both ways and the end of the session,
whether the revocation list was fetched, and the time bound."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TMP = os.environ.get('TMPDIR', tempfile.gettempdir())
TLS_PORT, CRL_PORT, CRL_SILENT, CRL_CLOSED = 4443, 8081, 8082, 8083
HOST = 'updates.korvan.test'
ECHO = 'korvan says hello ' * 40
DEADLINE_MS = 5000

# The reasons crypt32 gives, as codes (the text around them is the system's and varies).
EXPIRED, UNTRUSTED, CHAINING, NAME, USAGE, REVOKED = (
    '0x800b0101', '0x800b0109', '0x800b010a', '0x800b010f', '0x800b0110', '0x80092010')

# Leaves: extensions and validity. cdp: where its revocation list is (None: it names none).
DAY = 86400
LEAVES = {
    'updates': dict(cn=HOST, san='DNS:%s' % HOST),
    'wildcard': dict(cn='*.korvan.test', san='DNS:*.korvan.test'),
    'expired': dict(cn=HOST, san='DNS:%s' % HOST, start=-30 * DAY, end=-DAY),
    'not_yet_valid': dict(cn=HOST, san='DNS:%s' % HOST, start=DAY, end=30 * DAY),
    'other_name': dict(cn='other.korvan.test', san='DNS:other.korvan.test'),
    'client_only': dict(cn=HOST, san='DNS:%s' % HOST, eku='clientAuth'),
    'crl_good': dict(cn=HOST, san='DNS:%s' % HOST,
                     cdp='http://crl.korvan.test:%d/int.crl' % CRL_PORT),
    'revoked': dict(cn=HOST, san='DNS:%s' % HOST,
                    cdp='http://crl.korvan.test:%d/int.crl' % CRL_PORT, revoke=True),
    'crl_closed': dict(cn=HOST, san='DNS:%s' % HOST,
                       cdp='http://crl.korvan.test:%d/int.crl' % CRL_CLOSED),
    'crl_silent': dict(cn=HOST, san='DNS:%s' % HOST,
                       cdp='http://crl.korvan.test:%d/int.crl' % CRL_SILENT),
}

# The rows. server: 's_server' (with leaf, chain: whether the intermediate is sent, args: more
# s_server options), 'untrusted' (a leaf of the root nobody trusts), 'self_signed', or one of our
# own: 'closes' (reads the hello, closes), 'stalls' (reads the hello, says nothing), 'http' (plain
# HTTP, then closes), 'http_open' (plain HTTP, the connection kept open). host: the name asked for. result: ok or the failure's kind; reason: the code in the
# message; protocol: what the session must be; crl: whether the list must (True) or must not
# (False) have been fetched; ms: (at least, at most) for Start.
ROWS = {
    'valid': dict(server='s_server', leaf='updates', protocol=('TLS 1.2', 'TLS 1.3')),
    'tls12_server': dict(server='s_server', leaf='updates', args=['-no_tls1_3'],
                         protocol=('TLS 1.2',)),
    'wildcard': dict(server='s_server', leaf='wildcard', host='www.korvan.test'),
    'wildcard_two_labels': dict(server='s_server', leaf='wildcard', host='deep.www.korvan.test',
                                result='Certificate', reason=NAME),
    'expired': dict(server='s_server', leaf='expired', result='Certificate', reason=EXPIRED),
    'not_yet_valid': dict(server='s_server', leaf='not_yet_valid', result='Certificate',
                          reason=EXPIRED),
    'wrong_name': dict(server='s_server', leaf='other_name', result='Certificate', reason=NAME),
    'untrusted_ca': dict(server='untrusted', result='Certificate', reason=UNTRUSTED),
    'self_signed': dict(server='self_signed', result='Certificate', reason=UNTRUSTED),
    'client_auth_only': dict(server='s_server', leaf='client_only', result='Certificate',
                             reason=USAGE),
    'missing_intermediate': dict(server='s_server', leaf='updates', chain=False,
                                 result='Certificate', reason=CHAINING),
    'crl_reachable_not_revoked': dict(server='s_server', leaf='crl_good', crl=True),
    'revoked': dict(server='s_server', leaf='revoked', crl=True, result='Certificate',
                    reason=REVOKED),
    'crl_refused': dict(server='s_server', leaf='crl_closed'),
    'crl_silent': dict(server='s_server', leaf='crl_silent', ms=(DEADLINE_MS // 2 - 500, DEADLINE_MS)),
    # The server asks for a client certificate (without requiring one): we have none to give.
    'server_asks_client_cert': dict(server='s_server', leaf='updates', args=['-verify', '1']),
    # The server renegotiates between two lines it sends (TLS 1.2; TLS 1.3 has none). Windows
    # goes on through it; Wine's Schannel fails it (SEC_E_INTERNAL_ERROR), which must end the
    # stream with an error of its own at once, not a wait and not a failure to make a session.
    'server_renegotiates': dict(server='s_server', leaf='updates', args=['-no_tls1_3'],
                                stdin=['before\n', 'r\n', 'after\n'], reads=['before', 'after'],
                                wine_reads=['before'], wine_message='renegotiation failed',
                                echo=False),
    'tls10_only': dict(server='s_server', leaf='updates',
                       args=['-tls1', '-cipher', 'DEFAULT:@SECLEVEL=0'], result='NoSession',
                       echo=False),
    'plain_http': dict(server='http', result='NoSession', echo=False),
    'plain_http_kept_open': dict(server='http_open', result='NoSession', echo=False),
    'closes_mid_handshake': dict(server='closes', result='NoSession', echo=False),
    'stalls_mid_handshake': dict(server='stalls', result='Other', echo=False,
                                 ms=(DEADLINE_MS - 100, 2 * DEADLINE_MS)),
}


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def stamp(offset):
    return time.strftime('%Y%m%d%H%M%SZ', time.gmtime(time.time() + offset))


def new_key(path):
    # RSA, not P-256: Wine's crypt32 now and then refuses a valid ECDSA signature on a
    # certificate (TRUST_E_CERT_SIGNATURE), which would make rows fail by chance.
    run('openssl', 'genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048', '-out', path)


def make_ca(d, name, issuer=None, pathlen=''):
    key, pem = os.path.join(d, name + '.key'), os.path.join(d, name + '.pem')
    new_key(key)
    ext = os.path.join(d, name + '.ext')
    with open(ext, 'w') as f:
        f.write('basicConstraints=critical,CA:TRUE%s\nkeyUsage=critical,keyCertSign,cRLSign\n'
                'subjectKeyIdentifier=hash\n' % pathlen)
    if issuer is None:
        run('openssl', 'req', '-new', '-x509', '-key', key, '-out', pem, '-days', '30',
            '-subj', '/O=Korvan Test/CN=%s' % name, '-addext',
            'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    else:
        csr = os.path.join(d, name + '.csr')
        run('openssl', 'req', '-new', '-key', key, '-out', csr, '-subj',
            '/O=Korvan Test/CN=%s' % name)
        run('openssl', 'x509', '-req', '-in', csr, '-CA', os.path.join(d, issuer + '.pem'),
            '-CAkey', os.path.join(d, issuer + '.key'), '-CAcreateserial', '-out', pem,
            '-days', '30', '-extfile', ext)
    return pem


def make_pki(d):
    """Both roots, the intermediate, every leaf, and the intermediate's revocation list."""
    make_ca(d, 'root')
    make_ca(d, 'int', issuer='root', pathlen=',pathlen:0')
    make_ca(d, 'stranger')
    db = os.path.join(d, 'ca')
    os.makedirs(os.path.join(db, 'new'))
    open(os.path.join(db, 'index.txt'), 'w').close()
    with open(os.path.join(db, 'serial'), 'w') as f:
        f.write('1000\n')
    with open(os.path.join(db, 'crlnumber'), 'w') as f:
        f.write('01\n')
    conf = os.path.join(d, 'ca.cnf')
    with open(conf, 'w') as f:
        f.write('[ca]\ndefault_ca=int\n[int]\ndatabase=%s/index.txt\nnew_certs_dir=%s/new\n'
                'certificate=%s/int.pem\nprivate_key=%s/int.key\nserial=%s/serial\n'
                'crlnumber=%s/crlnumber\ndefault_md=sha256\npolicy=any\nunique_subject=no\n'
                'default_crl_days=30\n[any]\ncommonName=supplied\n' % (db, db, d, d, db, db))
        for name, leaf in LEAVES.items():
            f.write('[%s]\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n'
                    'extendedKeyUsage=%s\nsubjectAltName=%s\n' %
                    (name, leaf.get('eku', 'serverAuth'), leaf['san']))
            if leaf.get('cdp'):
                f.write('crlDistributionPoints=URI:%s\n' % leaf['cdp'])
    for name, leaf in LEAVES.items():
        key, csr = os.path.join(d, name + '.key'), os.path.join(d, name + '.csr')
        new_key(key)
        run('openssl', 'req', '-new', '-key', key, '-out', csr, '-subj',
            '/O=Korvan Test/CN=%s' % leaf['cn'])
        run('openssl', 'ca', '-batch', '-notext', '-config', conf, '-extensions', name,
            '-startdate', stamp(leaf.get('start', -DAY)), '-enddate', stamp(leaf.get('end', 30 * DAY)),
            '-in', csr, '-out', os.path.join(d, name + '.pem'))
        if leaf.get('revoke'):
            run('openssl', 'ca', '-config', conf, '-revoke', os.path.join(d, name + '.pem'))
    crl = os.path.join(d, 'int.crl.pem')
    run('openssl', 'ca', '-config', conf, '-gencrl', '-out', crl)
    os.makedirs(os.path.join(d, 'web'))
    run('openssl', 'crl', '-in', crl, '-outform', 'DER', '-out', os.path.join(d, 'web', 'int.crl'))
    # The leaf of the root nobody trusts, and a self-signed one, both for the right name.
    for name, issuer in (('untrusted', 'stranger'), ('self_signed', None)):
        key, pem = os.path.join(d, name + '.key'), os.path.join(d, name + '.pem')
        new_key(key)
        ext = os.path.join(d, name + '.ext')
        with open(ext, 'w') as f:
            f.write('basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n'
                    'subjectAltName=DNS:%s\n' % HOST)
        if issuer:
            csr = os.path.join(d, name + '.csr')
            run('openssl', 'req', '-new', '-key', key, '-out', csr, '-subj', '/CN=%s' % HOST)
            run('openssl', 'x509', '-req', '-in', csr, '-CA', os.path.join(d, issuer + '.pem'),
                '-CAkey', os.path.join(d, issuer + '.key'), '-CAcreateserial', '-out', pem,
                '-days', '30', '-extfile', ext)
        else:
            run('openssl', 'req', '-new', '-x509', '-key', key, '-out', pem, '-days', '30',
                '-subj', '/CN=%s' % HOST, '-addext', 'subjectAltName=DNS:%s' % HOST,
                '-addext', 'extendedKeyUsage=serverAuth')
    run('openssl', 'x509', '-in', os.path.join(d, 'root.pem'), '-outform', 'DER', '-out',
        os.path.join(d, 'root.der'))


class CrlServer:
    """The intermediate's revocation list over HTTP, counting the requests for it."""

    def __init__(self, folder):
        requests = self.requests = []

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                path = os.path.join(folder, os.path.basename(self.path))
                if not os.path.isfile(path):
                    self.send_error(404)
                    return
                body = open(path, 'rb').read()
                self.send_response(200)
                self.send_header('Content-Type', 'application/pkix-crl')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(('127.0.0.1', CRL_PORT), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


def listener(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', port))
    s.listen(16)
    return s


def own_server(kind, keep):
    """A server that misbehaves: after the client's first bytes it closes, stays silent, or
    answers in plain HTTP."""
    s = listener(TLS_PORT)

    def serve():
        while True:
            c, _ = s.accept()
            keep.append(c)
            c.recv(4096)
            if kind == 'closes':
                c.close()
            elif kind == 'http':
                c.sendall(b'HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\n'
                          b'Connection: close\r\n\r\nBad Request')
                c.close()
            elif kind == 'http_open':
                c.sendall(b'HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\n\r\nBad Request')

    threading.Thread(target=serve, daemon=True).start()


def wait_for_port(port):
    for _ in range(100):
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit('the TLS server never listened on %d' % port)


def start_server(row, d, keep):
    kind = row['server']
    if kind in ('closes', 'stalls', 'http', 'http_open'):
        own_server(kind, keep)
        return None
    leaf = {'untrusted': 'untrusted', 'self_signed': 'self_signed'}.get(kind, row.get('leaf'))
    # With lines for its input it sends them instead of echoing, and takes "r" as the command
    # to renegotiate (which -quiet would turn off).
    mode = [] if row.get('stdin') else ['-rev', '-quiet']
    cmd = ['openssl', 's_server', '-accept', '127.0.0.1:%d' % TLS_PORT] + mode + [
           '-cert', os.path.join(d, leaf + '.pem'), '-key', os.path.join(d, leaf + '.key')]
    if kind == 's_server' and row.get('chain', True):
        cmd += ['-cert_chain', os.path.join(d, 'int.pem')]
    if kind == 'untrusted':  # its root sent along, as a server of a private CA would
        cmd += ['-cert_chain', os.path.join(d, 'stranger.pem')]
    cmd += row.get('args', [])
    log = open(os.path.join(d, 's_server.log'), 'w')
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE if row.get('stdin') else subprocess.DEVNULL,
                            stdout=log, stderr=log)
    wait_for_port(TLS_PORT)
    return proc


def feed(server, d, lines):
    """Once the session is made, the server's input, a line every half second."""
    log = os.path.join(d, 's_server.log')
    for _ in range(400):
        if 'CIPHER is' in open(log, errors='replace').read():
            break
        time.sleep(0.05)
    for line in lines:
        time.sleep(0.5)
        server.stdin.write(line.encode())
        server.stdin.flush()


def check(name, probe):
    row = ROWS[name]
    d = tempfile.mkdtemp(prefix='schannel-', dir=TMP)
    make_pki(d)
    crl = CrlServer(os.path.join(d, 'web'))
    keep = [listener(CRL_SILENT)]  # accepts (the backlog does) and never answers
    server = start_server(row, d, keep)
    host = row.get('host', HOST)
    expect = row.get('result', 'ok')
    echo = row.get('echo', expect == 'ok')
    cmd = ['wine', probe, '--trust', 'Z:' + os.path.join(d, 'root.der'), '--deadline-ms',
           str(DEADLINE_MS)]
    if echo:
        cmd += ['--echo', ECHO]
    if row.get('reads'):
        cmd += ['--read', str(len(row['reads']))]
    cmd += [host, str(TLS_PORT)]
    if row.get('stdin'):
        threading.Thread(target=feed, args=(server, d, row['stdin']), daemon=True).start()
    # Files, not pipes: Wine's own processes that outlive the probe would hold a pipe open.
    out_path, err_path = os.path.join(d, 'probe.out'), os.path.join(d, 'probe.err')
    try:
        with open(out_path, 'w') as out, open(err_path, 'w') as err:
            subprocess.run(cmd, stdout=out, stderr=err, timeout=60)
    except subprocess.TimeoutExpired:
        print('FAILED: the probe did not end within 60 s')
        return 1
    finally:
        if server:
            server.kill()
    out = open(out_path, errors='replace').read().replace('\r', '')
    print(out)
    print(''.join(l + '\n' for l in open(err_path, errors='replace').read().replace('\r', '')
                  .splitlines() if l.startswith(('tls:', 'connect:', 'resolve:'))), end='')
    got = dict(l.split(': ', 1) for l in out.splitlines() if ': ' in l)
    failures = []

    def expect_that(ok, what):
        if not ok:
            failures.append(what)

    expect_that(got.get('trust') == 'added', 'the test CA was not added to the root store')
    expect_that(got.get('result') == expect,
                'result %r, expected %r' % (got.get('result'), expect))
    if 'reason' in row:
        expect_that(row['reason'] in got.get('message', ''),
                    'reason %s not in %r' % (row['reason'], got.get('message')))
    if expect == 'ok':
        expect_that(got.get('protocol') in row.get('protocol', ('TLS 1.2', 'TLS 1.3')),
                    'protocol %r' % got.get('protocol'))
        expect_that(got.get('verdict') == 'trusted', 'verdict %r' % got.get('verdict'))
        expect_that(bool(got.get('cipher')), 'no cipher named')
        expect_that('CN=' in got.get('subject', '') and 'CN=int' in got.get('issuer', ''),
                    'subject %r, issuer %r' % (got.get('subject'), got.get('issuer')))
        expect_that(len(got.get('not-before', '')) == 19 and len(got.get('not-after', '')) == 19,
                    'validity %r to %r' % (got.get('not-before'), got.get('not-after')))
    if echo:
        expect_that(got.get('echo') == ECHO[::-1], 'echo %r' % got.get('echo'))
        expect_that(got.get('after-close', '').startswith('ended'), 'the session did not end')
    if row.get('reads'):
        reads = [l[len('read: '):] for l in out.splitlines() if l.startswith('read: ')]
        if 'wine_reads' in row and got.get('result') == 'Other':
            expect_that(reads == row['wine_reads'] and
                        row['wine_message'] in got.get('message', ''),
                        'lines read: %r, then %r' % (reads, got.get('message')))
            failures[:] = [f for f in failures if not f.startswith('result')]
        else:
            expect_that(reads == row['reads'], 'lines read: %r' % reads)
    if 'crl' in row:
        expect_that(bool(crl.requests) == row['crl'],
                    'revocation list requests: %r' % crl.requests)
    low, high = row.get('ms', (0, DEADLINE_MS))
    ms = int(got.get('ms', '-1'))
    expect_that(low <= ms <= high, 'Start took %d ms, expected %d to %d' % (ms, low, high))
    for f in failures:
        print('FAILED: %s' % f)
    log = os.path.join(d, 's_server.log')
    if failures and os.path.exists(log):
        print('s_server said:\n' + open(log, errors='replace').read())
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ['--list']:
        print(';'.join(ROWS))
        return 0
    if len(sys.argv) != 3 or sys.argv[1] not in ROWS:
        print('usage: schannel_cases.py ROW tls-probe.exe | --list', file=sys.stderr)
        return 2
    return check(sys.argv[1], sys.argv[2])


if __name__ == '__main__':
    sys.exit(main())
