#!/usr/bin/env python3
"""Prints the off-curve signature row of the signature table: a "public key" that is no point of
P-256, and a signature over the committed vectors' URL and fields that a verifier WITHOUT the
on-curve check of the key would accept. Run once; the printed constants are committed in
tests/component/SignatureVectors.h (OffCurveKey, ByOffCurveKey).

Why it works: the point formulas of a short Weierstrass curve use a (here -3) but never b, so they
compute on whichever curve y^2 = x^3 - 3x + b' the point lies on. Q = (0x1234, 0) lies on one with
b' = -(X^3 - 3X), and Y = 0 makes Q a point of order 2 there: u2*Q is Q for odd u2 and the point at
infinity for even u2. Take a k with R = kG, r = x(R) mod n and s = e/k mod n; then u1 = e/s = k,
and when u2 = r/s mod n is even, u1*G + u2*Q = kG = R, so the check x(R) = r holds. A verifier
that first checks Q lies on P-256 (y^2 = x^3 - 3x + b) refuses the key before any of that.
"""
import hashlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'server'))
from signed_answer import message  # noqa: E402

P = 0xffffffff00000001000000000000000000000000ffffffffffffffffffffffff
A = P - 3
B = 0x5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b
N = 0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551
G = (0x6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296,
     0x4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5)
Q = (0x1234, 0)

URL = b'http://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0'
FIELDS = [b'OK', b'https://korvan.example/download', b'Korvan 1.1 is out. Download it now?',
          b'MB_YESNO']
EXPIRY = b'4102444800'


def add(p1, p2):
    """Affine addition with a = -3 and no b anywhere; None is the point at infinity."""
    if p1 is None:
        return p2
    if p2 is None:
        return p1
    (x1, y1), (x2, y2) = p1, p2
    if x1 == x2 and (y1 + y2) % P == 0:
        return None
    if p1 == p2:
        lam = (3 * x1 * x1 + A) * pow(2 * y1, -1, P) % P
    else:
        lam = (y2 - y1) * pow(x2 - x1, -1, P) % P
    x3 = (lam * lam - x1 - x2) % P
    return x3, (lam * (x1 - x3) - y1) % P


def mul(k, point):
    result = None
    while k:
        if k & 1:
            result = add(result, point)
        point = add(point, point)
        k >>= 1
    return result


def on_curve(point):
    x, y = point
    return (y * y - (x * x * x + A * x + B)) % P == 0


def verify(q, e, r, s, check_curve):
    """ECDSA verification; check_curve=False is the verifier that forgot the key's check."""
    if check_curve and not on_curve(q):
        return False
    if not (0 < r < N and 0 < s < N):
        return False
    w = pow(s, -1, N)
    point = add(mul(e * w % N, G), mul(r * w % N, q))
    return point is not None and point[0] % N == r


def main():
    e = int.from_bytes(hashlib.sha256(message(URL, FIELDS, EXPIRY)).digest(), 'big')
    for k in range(2, 1000):
        r = mul(k, G)[0] % N
        s = e * pow(k, -1, N) % N
        if r and s and (r * pow(s, -1, N) % N) % 2 == 0:
            break
    assert on_curve(G) and not on_curve(Q)
    assert verify(Q, e, r, s, check_curve=False), 'the unchecked verifier must accept'
    assert not verify(Q, e, r, s, check_curve=True), 'the checked verifier must refuse'
    key = '%064x%064x' % Q
    answer = b'~'.join(FIELDS + [EXPIRY]).decode() + '~%064x%064x' % (r, s)
    print('inline const char* const OffCurveKey =\n    "%s"\n    "%s";' % (key[:64], key[64:]))
    sig = answer.rsplit('~', 1)[1]
    print('inline const char* const ByOffCurveKey =\n    "%s~"\n    "%s"\n    "%s";'
          % (answer.rsplit('~', 1)[0], sig[:64], sig[64:]))


if __name__ == '__main__':
    main()
