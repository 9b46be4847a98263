#!/usr/bin/env python3
"""The signed answer, built and checked with the openssl command-line tool alone, independently of
the launcher's own verifier and of the PHP server.

As a program, for the end-to-end runs (prints the answer, no line break):
    signed_answer.py sign PRIVATE.pem URL EXPIRY STATUS TARGET MESSAGE MODE
"""
import os
import struct
import subprocess
import sys
import tempfile

CONTEXT = b'korvan-cnu-answer-v1'


def message(url, fields, expiry):
    """The signed bytes: each part as its length (4 bytes, big-endian), then its bytes."""
    parts = [CONTEXT, url] + list(fields) + [expiry]
    return b''.join(struct.pack('>I', len(p)) + p for p in parts)


def _der_length(data, i):
    if data[i] >= 0x80:
        raise ValueError('long DER length in an ECDSA signature')
    return data[i], i + 1


def der_to_rs(der):
    """An ECDSA DER SEQUENCE { INTEGER r, INTEGER s } into 64 bytes r || s."""
    if der[0] != 0x30:
        raise ValueError('not a DER sequence')
    length, i = _der_length(der, 1)
    if i + length != len(der):
        raise ValueError('DER sequence length')
    out = b''
    for _ in range(2):
        if der[i] != 0x02:
            raise ValueError('not a DER integer')
        n, i = _der_length(der, i + 1)
        value = der[i:i + n].lstrip(b'\0')
        if len(value) > 32:
            raise ValueError('integer wider than 32 bytes')
        out += value.rjust(32, b'\0')
        i += n
    return out


def rs_to_der(rs):
    def integer(b):
        b = b.lstrip(b'\0') or b'\0'
        if b[0] & 0x80:
            b = b'\0' + b
        return b'\x02' + bytes([len(b)]) + b
    body = integer(rs[:32]) + integer(rs[32:])
    return b'\x30' + bytes([len(body)]) + body


def _openssl(*args, data=None):
    return subprocess.run(['openssl'] + list(args), input=data, capture_output=True)


def public_hex(private_pem):
    """The public key in the form file's form: X then Y, 128 lowercase hex digits."""
    der = _openssl('pkey', '-in', private_pem, '-pubout', '-outform', 'DER').stdout
    if len(der) != 91 or der[26] != 0x04:
        raise ValueError('not a P-256 key: ' + private_pem)
    return der[27:].hex()


def sign(private_pem, msg):
    """r || s in hex over msg with the private key, by openssl dgst."""
    r = _openssl('dgst', '-sha256', '-sign', private_pem, data=msg)
    if r.returncode:
        raise RuntimeError(r.stderr.decode(errors='replace'))
    return der_to_rs(r.stdout).hex()


def verify(private_pem, msg, signature_hex):
    """Whether signature_hex (r || s) holds over msg for the public half of private_pem."""
    pub = _openssl('pkey', '-in', private_pem, '-pubout').stdout
    with tempfile.TemporaryDirectory() as d:
        pub_path, sig_path = os.path.join(d, 'pub.pem'), os.path.join(d, 'sig.der')
        with open(pub_path, 'wb') as f:
            f.write(pub)
        with open(sig_path, 'wb') as f:
            f.write(rs_to_der(bytes.fromhex(signature_hex)))
        r = _openssl('dgst', '-sha256', '-verify', pub_path, '-signature', sig_path, data=msg)
        return r.returncode == 0


def signed_answer(private_pem, url, fields, expiry):
    signature = sign(private_pem, message(url, fields, expiry)).encode()
    return b'~'.join(list(fields) + [expiry, signature])


if __name__ == '__main__':
    if len(sys.argv) != 9 or sys.argv[1] != 'sign':
        sys.exit(__doc__)
    key, url, expiry = sys.argv[2], sys.argv[3], sys.argv[4]
    fields = [a.encode('latin-1') for a in sys.argv[5:9]]
    sys.stdout.buffer.write(signed_answer(key, url.encode('latin-1'), fields, expiry.encode()))
