#!/usr/bin/env python3
"""Reference values of C_0(x, mu), the distribution function of the largest
empty interval of a Poisson process of total expectation mu, for the tests
of the table generator.

C_0(x, mu) = sum_{k=0}^{floor(mu/x)} e^{-kx}/k! [(kx - mu)^k - k (kx - mu)^{k-1}]

is summed here in 80-digit arithmetic (mpmath), independently of the C++
code. Cases cover the two-term range mu/2 <= x < mu, a few terms, and the
many-term range where the alternating sum cancels to 1e-10 and below.

Run: python3 make_largest_gap_reference.py > largest_gap_reference.txt
Each line: mu x C_0(x, mu) (17 significant digits).
"""
from mpmath import mp, mpf, exp, factorial, floor, nstr

mp.dps = 80


def c0(x, mu):
    x = mpf(x)
    mu = mpf(mu)
    s = mpf(0)
    for k in range(int(floor(mu / x)) + 1):
        a = k * x - mu
        s += exp(-k * x) / factorial(k) * (a**k - (k * a ** (k - 1) if k > 0 else 0))
    return s


CASES = [
    # mu, x
    ("1", "0.3"), ("1", "0.5"), ("1", "0.75"), ("1", "0.999"),
    ("3", "1"), ("3", "1.4"), ("3", "2.5"),
    ("5", "1"), ("5", "2"), ("5", "3"),
    ("12.18249", "2.1"), ("12.18249", "3.3"), ("12.18249", "6.5"),
    ("20.08554", "1.7"), ("20.08554", "4.4"),
    ("54.59815", "1.2"), ("54.59815", "1.5"), ("54.59815", "2.5"), ("54.59815", "4"),
    ("54.59815", "6.2"), ("54.59815", "9.1"), ("54.59815", "13"),
]

if __name__ == "__main__":
    print("# mu x C_0(x, mu), from make_largest_gap_reference.py (mpmath, 80 digits)")
    for mu, x in CASES:
        print(mu, x, nstr(c0(x, mu), 17, min_fixed=-30, max_fixed=-30))
