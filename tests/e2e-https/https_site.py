#!/usr/bin/env python3
"""The HTTPS site of the Wine rows that run a launcher with CNU_UseHttps (inside scripts/sandbox):

    https_site.py certs DIR HOST     a test root CA (DIR/root.pem, DIR/root.der) and a leaf for
                                     HOST signed by it (DIR/leaf.pem, DIR/leaf.key), RSA keys
    https_site.py trust DIR          puts DIR/root.der into the Wine prefix's user root store
    https_site.py caddy DIR HOST BACKEND_PORT
                                     runs Caddy from Debian (until killed): HOST on 443 with the
                                     leaf, every request passed to 127.0.0.1:BACKEND_PORT; its
                                     HTTP site on 80 redirects to HTTPS, as Caddy does unless told
                                     not to. Its state stays under DIR.

The root goes where crypt32 reads the user's root store in the registry
(HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\<SHA-1>, value Blob: property 32,
the encoded certificate, then its bytes), as a user trusting a company's CA would have it."""
import hashlib
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                                'lib'))
from find_program import find_program  # noqa: E402


def sh(*cmd):
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode:
        sys.exit('%s failed: %s' % (' '.join(cmd), r.stderr.decode()))


def certs(d, host):
    os.makedirs(d, exist_ok=True)
    sh('openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '30', '-subj',
       '/CN=Korvan Test Root', '-keyout', d + '/root.key', '-out', d + '/root.pem',
       '-addext', 'basicConstraints=critical,CA:true',
       '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    sh('openssl', 'x509', '-in', d + '/root.pem', '-outform', 'DER', '-out', d + '/root.der')
    with open(d + '/leaf.cnf', 'w') as f:
        f.write('basicConstraints = critical,CA:false\n'
                'keyUsage = critical,digitalSignature,keyEncipherment\n'
                'extendedKeyUsage = serverAuth\nsubjectAltName = DNS:%s\n' % host)
    sh('openssl', 'req', '-new', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=' + host,
       '-keyout', d + '/leaf.key', '-out', d + '/leaf.csr')
    sh('openssl', 'x509', '-req', '-in', d + '/leaf.csr', '-CA', d + '/root.pem', '-CAkey',
       d + '/root.key', '-CAcreateserial', '-days', '30', '-sha256', '-extfile', d + '/leaf.cnf',
       '-out', d + '/leaf.pem')


def trust(d):
    der = open(d + '/root.der', 'rb').read()
    blob = struct.pack('<III', 32, 1, len(der)) + der
    key = ('HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\' +
           hashlib.sha1(der).hexdigest().upper())
    with open(d + '/reg.out', 'w') as out:  # a file, not a pipe: Wine's services outlive reg
        subprocess.run(['wine', 'reg', 'add', key, '/v', 'Blob', '/t', 'REG_BINARY', '/d',
                        blob.hex(), '/f'], stdout=out, stderr=out, check=True)


def caddy(d, host, backend):
    run = d + '/caddy'
    os.makedirs(run, exist_ok=True)
    conf = run + '/Caddyfile'
    with open(conf, 'w') as f:
        f.write('{\n\tadmin off\n\tskip_install_trust\n\tstorage file_system %s/data\n}\n'
                '%s {\n\ttls %s/leaf.pem %s/leaf.key\n\treverse_proxy 127.0.0.1:%s\n}\n'
                % (run, host, d, d, backend))
    env = dict(os.environ, HOME=run, XDG_DATA_HOME=run + '/data', XDG_CONFIG_HOME=run + '/config')
    os.execve(find_program('caddy'), ['caddy', 'run', '--config', conf, '--adapter', 'caddyfile'], env)


if __name__ == '__main__':
    what = sys.argv[1]
    if what == 'certs':
        certs(sys.argv[2], sys.argv[3])
    elif what == 'trust':
        trust(sys.argv[2])
    elif what == 'caddy':
        caddy(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit('usage: https_site.py certs DIR HOST | trust DIR | caddy DIR HOST BACKEND_PORT')
