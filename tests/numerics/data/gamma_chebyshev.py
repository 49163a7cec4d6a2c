#!/usr/bin/env python3
"""Chebyshev coefficients of Gamma(x) on [3, 4].

Gamma(x) = sum_{k=0}^{15} c[k] T_k(t), t = 2x - 7, with the k = 0 term in
full (not halved).  The coefficients of the Chebyshev series are

    c[k] = (2/pi) int_0^pi Gamma((cos th + 7)/2) cos(k th) dth   (k >= 1),
    c[0] = (1/pi) int_0^pi Gamma((cos th + 7)/2) dth,

evaluated here by the Gauss-Chebyshev rule with N nodes, which is exact up to
aliasing by c[2N - k], far below double precision for N = 64.  The script
prints each coefficient as the nearest double (17 significant digits) and the
size of the first neglected coefficient, and checks the four published
values c[0], c[1], c[2] and c[15].
"""
import mpmath as mp

mp.mp.dps = 50
N = 64
K = 16

nodes = [mp.pi * (j + mp.mpf(1) / 2) / N for j in range(N)]
vals = [mp.gamma((mp.cos(th) + 7) / 2) for th in nodes]


def coef(k):
    s = mp.fsum(v * mp.cos(k * th) for v, th in zip(vals, nodes))
    return s / N if k == 0 else 2 * s / N


c = [coef(k) for k in range(K + 2)]
for k in range(K):
    print(f"c[{k:2d}] = {float(c[k])!r}")
print(f"first neglected: c[16] = {mp.nstr(c[16], 5)}, c[17] = {mp.nstr(c[17], 5)}")

given = {0: 3.6573877250833826, 1: 1.9575434566612682, 2: 0.3382971138261604, 15: 4e-17}
for k, v in given.items():
    ok = float(c[k]) == v if k != 15 else abs(float(c[k]) - v) < 0.5e-17
    print(f"check c[{k}]: computed {float(c[k])!r}, given {v!r}: {'ok' if ok else 'MISMATCH'}")
