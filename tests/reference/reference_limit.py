#!/usr/bin/env python3
"""An independent computation of the limit from the shipped tables.

Reads the seven table files with its own fixed-column parser, evaluates the
statistic CMax(mu) - critical value with its own implementation of the table
lookups (Poisson tails summed directly instead of the incomplete gamma
series) on a fine grid between the brackets, to which the points where its
lookups change branch (and points just above them) are added. The
probability of an interval is the finite-mu table's up to the start of the
band below the switch at 54.5, the large-mu table's from the switch on, and
(1 - w) times the one plus w times the other in the band, w rising linearly
from 0 to 1 across it (the band's start comes from the layout). The limit is
the smallest mu above which fup stays positive up to the upper bracket,
refined by bisection on fup > 0. The batch program's limits for a few event
lists must agree with it, and a limit whose status word says it moved above
a later crossing must have more than one crossing:

    reference_limit.py --program build/dev/bin/upperlim --tables data --layout build/dev/table_layout.json

The layouts of the files (formats, grid constants, counts) come from the
library's own description, exported at build time as table_layout.json; the
arithmetic of the lookups is this script's own.

Exits 0 when every event list agrees within its tolerance.
"""
import argparse
import json
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


class Fields:
    """Fixed-width numeric fields, read one format statement at a time."""

    def __init__(self, path):
        with open(path) as fh:
            self.lines = fh.read().split("\n")
        if self.lines and self.lines[-1] == "":
            self.lines.pop()
        self.pos = 0

    def at_end(self):
        return self.pos >= len(self.lines)

    def read(self, widths, count, kind=float):
        """`count` values, `widths` giving the field widths of one line (repeated)."""
        out = []
        while len(out) < count:
            line = self.lines[self.pos]
            self.pos += 1
            col = 0
            for w in widths:
                if len(out) == count:
                    break
                text = line[col:col + w].replace(" ", "")
                col += w
                out.append(kind(text) if text else kind(0))
        return out


def widths(literal):
    """Field widths of one pass of a format literal such as "(10F9.5)" or "(F9.5,51I3)"."""
    out = []
    for count, _, width in re.findall(r"(\d*)([FIEDfied])(\d+)", literal):
        out += [int(width)] * (int(count) if count else 1)
    return out


def lines_per_statement(literal, count):
    """Lines one read statement of `count` values takes."""
    per_line = len(widths(literal))
    return (count + per_line - 1) // per_line


def poisson_tail(m, mu):
    """P(N >= m + 1) for N ~ Poisson(mu)."""
    if mu <= 0:
        return 0.0
    term = math.exp(-mu)
    s = term
    for k in range(1, m + 1):
        term *= mu / k
        s += term
    if s > 0.5:
        return max(0.0, 1.0 - s)
    # sum the upper tail directly when it is small
    term = math.exp(-mu + (m + 1) * math.log(mu) - math.lgamma(m + 2))
    t = 0.0
    k = m + 1
    while term > 1e-300 and k < m + 2000:
        t += term
        k += 1
        term *= mu / k
        if term < t * 1e-18:
            break
    return t


class ClTable:
    def __init__(self, path, layout):
        r = Fields(path)
        for _ in range(layout["header_lines"]):
            r.read(widths(layout["header_format"]), layout["header_values"])
        single = layout["single_precision"]
        self.clev = r.read(widths(layout["levels_format"]), layout["levels"])
        if single:
            self.clev = [f32(v) for v in self.clev]
        self.rows, self.mmax, self.factor = layout["rows"], layout["max_m"], layout["row_scale"]
        row_widths = widths(layout["row_format"])
        value_widths = widths(layout["values_format"])
        self.mutab, self.npts, self.xtab = [], [], []
        for _ in range(self.rows):
            line = r.lines[r.pos].ljust(sum(row_widths))
            r.pos += 1
            mu = float(line[0:row_widths[0]])
            n, col = [], row_widths[0]
            for w in row_widths[1:]:
                text = line[col:col + w].strip()
                n.append(int(text) if text else 0)
                col += w
            xs = []
            for m in range(self.mmax + 1):
                if n[m] > 0:
                    v = r.read(value_widths, n[m])
                    xs.append([f32(x) for x in v] if single else v)
                else:
                    xs.append([])
            self.mutab.append(f32(mu) if single else mu)
            self.npts.append(n)
            self.xtab.append(xs)
        self.logmu = [math.log(m) for m in self.mutab]

    def value(self, m, x, mu, small_n_limit):
        if mu < 0 or m < 0:
            return -1.0
        if x > 1.00001 * mu:
            return 1.0
        if x <= 0:
            return 0.0
        if mu < 1 or mu >= self.mutab[-1] or m > self.mmax:
            return poisson_tail(m, mu)
        L = math.log(mu)
        i = int(self.factor * L + 1) - 1  # 0-based row
        n = min(self.npts[i][m], self.npts[i + 1][m])
        if n < small_n_limit:
            return self.clev[1]
        g = poisson_tail(m, mu)
        if x > 0.99999 * mu:
            return g
        w = (L - self.logmu[i]) / (self.logmu[i + 1] - self.logmu[i])
        X = [a + (b - a) * w for a, b in zip(self.xtab[i][m][:n], self.xtab[i + 1][m][:n])] + [mu]
        P = self.clev[:n] + [g]
        # point choice (1-based l as in the lookup)
        if x < X[0]:
            j = [0, 1]
        elif x <= X[1]:
            j = [0, 1, 2]
        elif x >= X[n - 1]:
            j = [n - 2, n - 1, n]
        else:
            l = next(k for k in range(2, n) if X[k] >= x)
            j = [l - 1, l, l + 1] if x - X[l - 2] > X[l + 1] - x else [l - 2, l - 1, l]
        if len(j) == 2:
            a, b = j
            v = P[a] + (x - X[a]) * (P[b] - P[a]) / (X[b] - X[a])
        else:
            a, b, c = j
            v = P[a] + (x - X[a]) / (X[b] - X[c]) * ((X[b] - x) * (P[c] - P[a]) / (X[c] - X[a]) +
                                                     (x - X[c]) * (P[b] - P[a]) / (X[b] - X[a]))
        return min(max(v, 0.0), g)


class Cinf:
    def __init__(self, path, layout):
        r = Fields(path)
        hw = widths(layout["header_format"])
        line, col, head = r.lines[0], 0, []
        for w in hw:
            head.append(line[col:col + w].strip())
            col += w
        r.pos = 1
        self.tmin, self.tmax = f32(float(head[0])), f32(float(head[1]))
        self.nf = int(head[3])
        self.nt = int(head[4])
        self.ctab = [[f32(v) for v in r.read(widths(layout["values_format"]), self.nt)] for _ in range(self.nf)]
        self.dt = (self.tmax - self.tmin) / self.nt

    def value(self, y, f):
        if f > 1:
            return 1.0
        if f < 1e-10:
            return 1.0
        small = f < 0.01
        fe = 0.01 if small else f
        t = -1.7 * math.log(fe) + y * (1 - 0.3 * math.log(fe))
        if t < self.tmin:
            return 1.0
        if t > self.tmax:
            return 0.0
        s = self.nf * fe
        i = max(int(s), 1)
        i = min(i, self.nf - 1)
        wf = s - i
        u = (t - self.tmin) / self.dt
        j = max(int(u), 2)
        j = min(j, self.nt - 1)
        wt = u - j
        c = self.ctab
        v = (1 - wf) * ((1 - wt) * c[i - 1][j - 1] + wt * c[i - 1][j]) + wf * ((1 - wt) * c[i][j - 1] + wt * c[i][j])
        if small:
            v = v ** ((1 / f - 0.94) / (1 / 0.01 - 0.94))
        return v


class CMax:
    def __init__(self, d, layout):
        main, low, third = layout["CMaxf"], layout["CMaxfLow"], layout["CMaxflowNew"]
        self.main, self.lowl, self.third = main, low, third
        r = Fields(os.path.join(d, main["file"]))
        ncl, nf = r.read(widths(main["counts_format"]), 2, int)
        grid = r.read(widths(main["grids_format"]), ncl + nf)
        self.clgrid = grid[:ncl]
        self.ncl, self.nf = ncl, nf
        mu_w, val_w = widths(main["mu_format"]), widths(main["values_format"])
        self.mugrid, self.tab, self.asy = [], [], None
        while not r.at_end():
            mu = r.read(mu_w, 1)[0]
            if mu == 0:
                vals = r.read(val_w, 2 * ncl * nf)
                self.asy = [[(vals[2 * (j * ncl + k)], vals[2 * (j * ncl + k) + 1]) for k in range(ncl)] for j in range(nf)]
                break
            self.mugrid.append(mu)
            self.tab.append([r.read(val_w, ncl) for _ in range(nf)])
        lf = Fields(os.path.join(d, low["file"]))
        self.low = []
        while not lf.at_end():
            lf.read(widths(low["mu_format"]), 1)
            self.low.append([lf.read(widths(low["values_format"]), ncl) for _ in range(nf)])
        tf = Fields(os.path.join(d, third["file"]))
        t_w = widths(third["values_format"])
        self.cl3 = tf.read(t_w, third["cl_points"])
        self.t3 = []
        block_lines = lines_per_statement(third["values_format"], third["values_per_block"])
        while tf.pos + block_lines <= len(tf.lines):
            b = tf.read(t_w, third["values_per_block"])
            self.t3.append(b[1:])
        for n in range(third["level_blocks_first"], third["level_blocks_last"] + 1):
            self.t3[n - 1][0] = third["level_value"]

    def value(self, CL, ifmin, mu):
        j = ifmin - 1
        third, main, low = self.third, self.main, self.lowl
        if mu <= third["mu_served"]:
            k = int(third["cl_scale"] * (CL - third["cl_origin"]))
            k = max(k, 1)
            t = (CL - self.cl3[k - 1]) / (self.cl3[k] - self.cl3[k - 1])
            x = third["mu_scale"] * mu - third["mu_offset"]
            if x < 1:  # below mu = 1.6: the value at mu = 1.6
                x = 1.0
            v = int(x)
            u = x - v
            T = self.t3
            val = (1 - t) * ((1 - u) * T[v - 1][k - 1] + u * T[v][k - 1]) + t * ((1 - u) * T[v - 1][k] + u * T[v][k])
        else:
            k = max(int(main["cl_scale"] * (CL - main["cl_origin"])), 1)
            t = (CL - self.clgrid[k - 1]) / (self.clgrid[k] - self.clgrid[k - 1])
            if mu > self.mugrid[-1] and self.asy is not None:
                r = math.sqrt(mu)
                a0, b0 = self.asy[j][k - 1]
                a1, b1 = self.asy[j][k]
                val = (1 - t) * (a0 + b0 / r) + t * (a1 + b1 / r)
            elif mu <= low["mu_served"]:
                x = low["fine_scale"] * mu + low["fine_offset"]  # mu above 12 here: the fine piece
                v = int(x)
                u = x - v
                T = self.low
                val = (1 - t) * ((1 - u) * T[v - 1][j][k - 1] + u * T[v][j][k - 1]) + \
                    t * ((1 - u) * T[v - 1][j][k] + u * T[v][j][k])
            else:
                L = math.log(mu)
                n = next((i for i, g in enumerate(self.mugrid) if g >= mu), None)
                if n is None:
                    n, L = len(self.mugrid) - 1, math.log(self.mugrid[-1])
                m = n - 1
                u = (L - math.log(self.mugrid[m])) / (math.log(self.mugrid[m + 1]) - math.log(self.mugrid[m]))
                T = self.tab
                val = (1 - t) * ((1 - u) * T[m][j][k - 1] + u * T[m + 1][j][k - 1]) + \
                    t * ((1 - u) * T[m][j][k] + u * T[m + 1][j][k])
        return CL if not (val >= CL) else val


FMIN = [0.0, 0.009999999776482582, 0.019999999552965164, 0.05000000074505806, 0.10000000149011612,
        0.20000000298023224, 0.5]


class Statistic:
    def __init__(self, d, layout):
        cl, cln = layout["CLtable"], layout["CLtableNew"]
        self.cl = ClTable(os.path.join(d, cl["file"]), cl)
        self.cln = ClTable(os.path.join(d, cln["file"]), cln)
        self.new_mu, self.new_m = cln["mu_served"], cln["max_m"]
        self.mucut = layout["CMaxfLow"]["mu_served"]
        self.blend_from = layout["CMaxfLow"]["blend_from"]
        self.cinf = Cinf(os.path.join(d, layout["ymintable"]["file"]), layout["ymintable"])
        self.cmax = CMax(d, layout)

    def conf_lev_new(self, m, x, mu):
        if mu > self.new_mu or m > self.new_m:
            return self.cl.value(m, x, mu, 2)
        return self.cln.value(m, x, mu, 2)

    def weight(self, mu):
        """Weight of the large-mu form: 0 up to the start of the band, rising
        linearly to 1 at the switch, 1 above."""
        if mu >= self.mucut:
            return 1.0
        if mu <= self.blend_from:
            return 0.0
        return (mu - self.blend_from) / (self.mucut - self.blend_from)

    def probability(self, m, fm, mu):
        x = fm * mu
        w = self.weight(mu)
        large = self.cinf.value((m - x) / math.sqrt(x), fm) if w > 0 else 0.0
        if w >= 1:
            return large
        return (1 - w) * self.conf_lev_new(m, x, mu) + w * large

    def fup(self, f, mu, CL=0.9, ifmin=1):
        best = 0.0
        for m, fm in enumerate(f):
            if not fm > FMIN[ifmin - 1]:
                continue
            p = self.probability(m, fm, mu)
            best = max(best, p)
            if fm >= 1:
                break
        return best - self.cmax.value(CL, ifmin, mu)


def fractions(events):
    fc = [0.0] + sorted(events) + [1.0]
    n = len(events)
    return [max(max(fc[i + m + 1] - fc[i] for i in range(n - m + 1)), 0.0) for m in range(n + 1)]


def jump_points(lo, hi):
    """Where the lookups change branch in mu: the row boundaries of the two
    probability tables (row index int(20 ln mu + 1) below 12, int(10 ln mu + 1)),
    the hand-over at 12, the switch from the low to the main table above 54.5
    (where the statistic is the large-mu form on both sides) and the end of the
    main table's list at 20000."""
    pts = {math.exp(k / 20) for k in range(1, 50)} | {math.exp(k / 10) for k in range(1, 40)} | {12.0, 54.5, 20000.0}
    return sorted(p for p in pts if lo < p < hi)


def grid(lo, hi):
    """The scan points: steps of 0.005 up to 15, 0.1 % above, each jump
    point together with a point just above it, and the tabulated points of
    the critical value."""
    xs, x = [lo], lo
    while x < hi:
        x = min(hi, x + (0.005 if x < 15 else x * 1e-3))
        xs.append(x)
    for p in jump_points(lo, hi):
        xs += [p, p * (1 + 1e-9)]
    # The tabulated points of the critical value (kinks of its interpolation,
    # peaks where a table keeps a margin above an atom): 0.0125 apart up to
    # 12, 0.1 apart up to 54.5.
    xs += [(n + 127) / 80 for n in range(1, 834) if lo < (n + 127) / 80 < hi]
    xs += [n / 10 for n in range(121, 546) if lo < n / 10 < hi]
    return sorted(set(xs))


def scan(stat, f, lo, hi, CL=0.9, ifmin=1):
    """fup on the scan points, and on steps of 2e-5 mu between two of them
    where fup at either lies within 1e-3 of zero: there an interval's
    probability can fall abruptly below the critical value (its interpolation
    changing the levels it uses) and stay below it over a short stretch that
    the scan points step over."""
    xs = grid(lo, hi)
    vals = [stat.fup(f, x, CL, ifmin) for x in xs]
    out_x, out_v = [xs[0]], [vals[0]]
    for x, nx, fx, fn in zip(xs, xs[1:], vals, vals[1:]):
        if min(abs(fx), abs(fn)) < 1e-3:
            step = 2e-5 * x
            k = 1
            while x + k * step < nx:
                y = x + k * step
                out_x.append(y)
                out_v.append(stat.fup(f, y, CL, ifmin))
                k += 1
        out_x.append(nx)
        out_v.append(fn)
    return out_x, out_v


def crossings(stat, f, lo, hi):
    """Every sign change of fup on [lo, hi], refined by bisection."""
    out = []
    xs, vals = scan(stat, f, lo, hi)
    for x, nx, fx, fn in zip(xs, xs[1:], vals, vals[1:]):
        if fx * fn < 0:
            a, b, fa = x, nx, fx
            for _ in range(60):
                c = 0.5 * (a + b)
                fc = stat.fup(f, c)
                if fc * fa > 0:
                    a, fa = c, fc
                else:
                    b = c
            out.append((0.5 * (a + b), fx < 0))
    return out


def sound_limit(stat, f, lo, hi, CL=0.9, ifmin=1):
    """The smallest mu above which fup stays positive up to hi (on the points
    of scan), refined by bisection on fup > 0: only mu with fup > 0 are
    excluded, so a stretch where fup is exactly 0 is not."""
    xs, vals = scan(stat, f, lo, hi, CL, ifmin)
    last = max((i for i, v in enumerate(vals) if not v > 0), default=None)
    if last is None:
        return lo
    if last == len(xs) - 1:
        return None
    a, b = xs[last], xs[last + 1]
    for _ in range(60):
        c = 0.5 * (a + b)
        if stat.fup(f, c, CL, ifmin) > 0:
            b = c
        else:
            a = c
    return b


def run_program(program, events):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "ULinput"), "w") as fh:
            fh.write("1.0\n0.0\n1.0\n")
            for e in events:
                fh.write(f"{e:.6f}\n")
        subprocess.run([program], cwd=d, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(d, "ULoutput")) as fh:
            line = fh.read().splitlines()[-1]
    return float(line[0:13]), int(line[26:31])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True)
    ap.add_argument("--tables", required=True)
    ap.add_argument("--layout", required=True, help="table_layout.json of the build")
    args = ap.parse_args()
    os.environ["UPPERLIM_TABLES"] = os.path.abspath(args.tables)
    with open(args.layout) as fh:
        layout = json.load(fh)
    stat = Statistic(args.tables, layout)
    rng = random.Random(20261221)
    cases = {
        "one event": [0.5],
        "three events": [0.1, 0.4, 0.5],
        "ten uniform": sorted(round(rng.random(), 6) for _ in range(10)),
        "thirty with a pile": sorted([round(rng.random(), 6) for _ in range(10)] +
                                     [round(0.6 + 0.02 * rng.random(), 6) for _ in range(20)]),
        "seventy uniform": sorted(round(rng.random(), 6) for _ in range(70)),
        "three hundred uniform": sorted(round(rng.random(), 6) for _ in range(300)),
        # fup crossed zero three times when the statistic switched abruptly at
        # 54.5: up below 54.5, down at the switch, up again at about 61.
        "fifty-one across 54.5": [
            0.015700, 0.063030, 0.079749, 0.099389, 0.107159, 0.108428, 0.121327, 0.121453, 0.131732, 0.138305,
            0.140289, 0.171218, 0.214722, 0.232070, 0.261202, 0.281733, 0.295352, 0.315444, 0.330632, 0.336493,
            0.422759, 0.424144, 0.432800, 0.440669, 0.464274, 0.495931, 0.506279, 0.536968, 0.541261, 0.546470,
            0.554502, 0.576398, 0.604883, 0.613456, 0.629854, 0.671801, 0.683021, 0.686760, 0.695203, 0.836432,
            0.867317, 0.877142, 0.885592, 0.898791, 0.908155, 0.908786, 0.925314, 0.925464, 0.950449, 0.967723,
            0.969516],
        # ... and down at a row boundary of the probability tables (mu = exp(1.8)).
        "two across a table row": [0.146696, 0.399111],
    }
    failed = 0
    for name, events in cases.items():
        events = [float(f"{e:.6f}") for e in events]
        n = len(events)
        f = fractions(events)
        lo, hi = math.log(10.0), n + 4 * math.sqrt(n) + 5
        roots = crossings(stat, f, lo, hi)
        expected = sound_limit(stat, f, lo, hi)
        limit, status = run_program(os.path.abspath(args.program), events)
        # The program's root search stops within (|mu| + 1) 1e-4; the large-N
        # starting estimate inverts the tables instead, to about 1e-3.
        tol = (limit + 1) * 2e-4 if n < 55 else 2e-3 * limit
        ok = expected is not None and abs(limit - expected) <= tol
        # A limit that moved above a later crossing says so in its status word.
        # A stretch where fup comes within 1e-5 of zero from below, well below
        # the limit, counts as well: a root search can take it for a crossing.
        xs = grid(lo, hi)
        near_touch = expected is not None and any(
            -1e-5 < stat.fup(f, x) <= 0 for x in xs if x < expected - 0.01)
        moved = (len([r for r, rising in roots if rising]) > 1 or any(not rising for _, rising in roots)
                 or near_touch)
        if status & 512 and not moved:
            ok = False
        print(f"{name:24s} N={n:4d} program {limit:.6g} (status {status}) reference limit "
              f"{expected if expected is None else f'{expected:.6g}'}, crossings "
              f"{', '.join(f'{r:.6g}' for r, _ in roots) or 'none'}: {'agree' if ok else 'DISAGREE'}")
        failed += not ok
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
