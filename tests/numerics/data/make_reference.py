#!/usr/bin/env python3
"""Reference values for the normal-distribution and gamma-function tests.

Every reference is computed with mpmath at 50 significant digits, at the
exact double given in the first column(s), and written to 25 significant
digits.  Run from this directory:

    python3 make_reference.py

It rewrites dfreq.txt, dgausn.txt, gamdis.txt, algama.txt and gamma.txt.
The argument grids cover every branch of the routines and both sides of
every switch point (the neighbouring doubles of each switch value).
"""
import math
import mpmath as mp

mp.mp.dps = 50


def nb(x):
    """x with its two neighbouring doubles."""
    return [math.nextafter(x, -math.inf), x, math.nextafter(x, math.inf)]


def write(name, header, rows):
    with open(name, "w") as f:
        f.write(f"# {header}\n# mpmath {mp.__version__}, 50 digits; "
                "made by make_reference.py\n")
        for r in rows:
            f.write(" ".join(repr(float(v)) for v in r[:-1]) + " " + mp.nstr(r[-1], 25) + "\n")


def phi(x):
    return mp.erfc(-mp.mpf(x) / mp.sqrt(2)) / 2


# ---- DFREQ: Phi(x). Branches at |x| = sqrt(2)/2 and 4 sqrt(2) (V = 0.5, 4).
xs = set()
for i in range(-384, 84):
    xs.add(i / 10)
for i in range(-100, 101):
    xs.add(i / 50 + 0.0123)
for s in (0.5, 4.0):
    b = s / 0.7071067811865475
    for v in nb(b):
        xs.update((v, -v))
xs.update((1e-300, -1e-300, 1e-8, -1e-8, -38.5, -37.5, 8.29))
xs = sorted(xs)
write("dfreq.txt", "x  Phi(x)", [(x, phi(x)) for x in xs])


# ---- DGAUSN: the inverse of Phi at the exact double p.
def inv_phi(p):
    p = mp.mpf(p)
    if p > 0.5:
        return -inv_phi_low(1 - p)
    return inv_phi_low(p)


def inv_phi_low(p):
    if p == mp.mpf(0.5):
        return mp.mpf(0)
    # Newton's method on ln Phi(x) = ln p, from the tail estimate.
    x = -mp.sqrt(-2 * mp.log(p))
    lp = mp.log(p)
    for _ in range(200):
        dx = (mp.log(phi(x)) - lp) * phi(x) / mp.npdf(x)
        x -= dx
        if abs(dx) < mp.mpf(10) ** -45:
            break
    return x


ps = set()
for e in range(-300, 0, 7):
    for m in (1.0, 3.7):
        ps.add(m * 10.0 ** e)
for i in range(1, 100):
    ps.add(i / 100)
# Below the normal range of doubles, down to the smallest subnormal.
ps.update((1e-305, 1e-307, 2.2250738585072014e-308, 1e-308, 1e-310, 1e-315, 1e-318, 1e-320, 1e-322, 5e-324))
ps.update((0.025, 0.975, 0.999, 0.9999, 0.99999, 1 - 1e-6, 1 - 1e-8, 1 - 1e-10,
           1 - 1e-12, 1 - 2.0 ** -50, 0.4999999999, 0.5000000001, 0.3, 0.7))
ps = sorted(p for p in ps if 0 < p < 1)
write("dgausn.txt", "p  x with Phi(x) = p", [(p, inv_phi(p)) for p in ps])


# ---- GAMDIS: P(a, x), regularized lower incomplete gamma.
def P(a, x):
    return mp.gammainc(mp.mpf(a), 0, mp.mpf(x), regularized=True)


rows = set()
# The callers' grid: Poisson tails, mu = x up to 60, m + 1 = a up to 61.
for x in (0.01, 0.1, 0.3, 0.7, 1.0, 1.5, 2.0, 3.3, 5.0, 8.0, 12.0, 20.0, 30.0, 40.0, 54.5, 60.0):
    for a in (1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 40, 51, 61):
        rows.add((x, float(a)))
# Non-integer shapes through every branch.
for x in (1e-6, 1e-3, 0.05, 0.2, 0.24, 0.25, 0.26, 0.5, 0.9, 1.2, 1.5, 1.6, 2.5, 7.0, 15.0, 100.0):
    for a in (1e-4, 0.01, 0.1, 0.3, 0.49, 0.5, 0.51, 0.8, 1.3, 1.75, 2.7, 6.5, 12.3, 25.5, 110.0):
        rows.add((x, a))
# Both sides of the switches: A = alpha (series for P above), X = 0.25,
# X = 1.5 (continued fraction above), A = 0.5 inside the Taylor branch.
for x in (1e-5, 0.01, 0.1, 0.2):
    alpha = -0.6931471824645996 / math.log(x)
    for a in nb(alpha):
        rows.add((x, a))
for x in nb(0.25):
    rows.update((x, a) for a in (0.3, 0.499, 0.5, 0.501))
for x in (0.3, 0.9, 1.5, 2.0, 5.0, 30.0):
    for a in nb(x + 0.25):
        rows.add((x, a))
for x in nb(1.5):
    rows.update((x, a) for a in (0.2, 0.7, 1.0, 1.7, 1.75, 1.8))
for a in nb(0.5):
    rows.update((x, a) for x in (0.3, 0.8, 1.4))
# |A ln X| = 1 in the small-A Taylor branch.
for x in (0.1, 0.2):
    for a in nb(-1.0 / math.log(x)):
        if a <= -0.6931471824645996 / math.log(x):
            rows.add((x, a))
rows = sorted(rows)
write("gamdis.txt", "x  a  P(a, x)", [(x, a, P(a, x)) for x, a in rows])

# ---- ALGAMA: ln Gamma(x). Branches at 0.5, 1.5, 4 and 12.
xs = set()
for e in range(-300, 7):
    xs.add(10.0 ** e)
    xs.add(3.3 * 10.0 ** e)
for i in range(1, 301):
    xs.add(i / 20)
for s in (0.5, 1.5, 4.0, 12.0):
    xs.update(nb(s))
xs.update(nb(1.0) + nb(2.0))
xs.update((0.999, 1.001, 1.999, 2.001, 1e10, 1e100, 1e300))
xs = sorted(xs)
write("algama.txt", "x  ln Gamma(x)", [(x, mp.loggamma(mp.mpf(x))) for x in xs])

# ---- GAMMA: Gamma(x) up to the overflow point.
xs = set()
for e in range(-300, 0, 10):
    xs.add(10.0 ** e)
for i in range(1, 1717):
    xs.add(i / 10)
for i in range(1, 201):
    xs.add(i / 50 + 0.0071)
for s in (1.0, 2.0, 3.0, 4.0, 5.0):
    xs.update(nb(s))
xs.update((171.6, 171.62))
xs = sorted(xs)
write("gamma.txt", "x  Gamma(x)", [(x, mp.gamma(mp.mpf(x))) for x in xs])
