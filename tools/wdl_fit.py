#!/usr/bin/env python3
"""Fits the win/draw/loss model of "UCI_ShowWDL" to the outcomes of self-play games.

usage: tools/wdl_fit.py GAMES.jsonl ... [--counts-out FILE]
       tools/wdl_fit.py --counts FILE

The games are those of tools/wdl_selfplay.py. Every position the engine
searched counts once, with the result of its game from the side to move's
view; positions with a mate score are left out (their chances are certain).
The positions are first gathered into counts of wins, draws and losses per
material (P + 3N + 3B + 5R + 9Q of both sides) and score (rounded to 5
centipawns); --counts-out writes these counts, and --counts fits from such a
file alone (tools/wdl_counts.txt holds the counts the engine's model came
from).

The model, for a score s of the side to move and material m:
    win  = 1 / (1 + exp((a(m) - s) / b(m)))
    loss = 1 / (1 + exp((a(m) + s) / b(m)))
    draw = 1 - win - loss
with a and b cubic polynomials in x = clamp(m, MIN, 78) / 58. A score of a(m)
is an even chance of winning; b(m) is how fast the chance grows. The fit
maximises the likelihood of the observed outcomes: first a and b per material
(neighbouring materials pooled until each group has enough positions), then
the two polynomials through those values by weighted least squares, and last
all eight coefficients together. It prints the coefficients as the C++
constants of src/search/wdl.cpp and a table of predicted against observed
frequencies. Pure Python, no packages.
"""
import argparse
import collections
import json
import math
import sys

MATERIAL_MIN = 10
MATERIAL_MAX = 78
SCORE_STEP = 5
SCORE_CAP = 4000          # scores beyond this carry no information the fit can use
GROUP_MIN_POSITIONS = 3000


def sigmoid(z):
    if z >= 0:
        return 1.0 / (1.0 + math.exp(-z))
    e = math.exp(z)
    return e / (1.0 + e)


def read_games(paths):
    """Counts[(material, score)] = [wins, draws, losses] from the side to move's view."""
    counts = collections.defaultdict(lambda: [0, 0, 0])
    games = 0
    for path in paths:
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                if not line.strip():
                    continue
                game = json.loads(line)
                games += 1
                white_result = {"1-0": 0, "1/2-1/2": 1, "0-1": 2}[game["result"]]
                for _ply, white_to_move, material, kind, score in game["positions"]:
                    if kind != "cp" or abs(score) > SCORE_CAP:
                        continue
                    outcome = white_result if white_to_move else 2 - white_result
                    key = (material, SCORE_STEP * round(score / SCORE_STEP))
                    counts[key][outcome] += 1
    return counts, games


def write_counts(counts, path, games):
    with open(path, "w", encoding="utf-8") as out:
        out.write(f"# tools/wdl_fit.py counts from {games} self-play games: material score wins draws losses\n")
        for (material, score), (w, d, l) in sorted(counts.items()):
            out.write(f"{material} {score} {w} {d} {l}\n")


def read_counts(path):
    counts = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            m, s, w, d, l = (int(word) for word in line.split())
            counts[(m, s)] = [w, d, l]
    return counts


def clamp_material(m):
    return min(max(m, MATERIAL_MIN), MATERIAL_MAX)


def log_likelihood(cells, a, b):
    """cells: (score, wins, draws, losses); the model's log-likelihood with a, b."""
    if b <= 1.0 or a < 0.0:
        return -1e300
    total = 0.0
    for s, w, d, l in cells:
        pw = sigmoid((s - a) / b)
        pl = sigmoid((-s - a) / b)
        pd = max(1.0 - pw - pl, 1e-12)
        total += w * math.log(max(pw, 1e-12)) + d * math.log(pd) + l * math.log(max(pl, 1e-12))
    return total


def nelder_mead(f, start, steps, iterations=400, tolerance=1e-7):
    """Maximises f from start; plain Nelder-Mead."""
    n = len(start)
    points = [list(start)]
    for i in range(n):
        p = list(start)
        p[i] += steps[i]
        points.append(p)
    values = [f(p) for p in points]
    for _ in range(iterations):
        order = sorted(range(n + 1), key=lambda i: -values[i])
        points = [points[i] for i in order]
        values = [values[i] for i in order]
        if abs(values[0] - values[-1]) <= tolerance * (1 + abs(values[0])):
            break
        centre = [sum(p[i] for p in points[:-1]) / n for i in range(n)]
        worst = points[-1]
        reflected = [centre[i] + (centre[i] - worst[i]) for i in range(n)]
        fr = f(reflected)
        if fr > values[0]:
            expanded = [centre[i] + 2 * (centre[i] - worst[i]) for i in range(n)]
            fe = f(expanded)
            points[-1], values[-1] = (expanded, fe) if fe > fr else (reflected, fr)
        elif fr > values[-2]:
            points[-1], values[-1] = reflected, fr
        else:
            contracted = [centre[i] + 0.5 * (worst[i] - centre[i]) for i in range(n)]
            fc = f(contracted)
            if fc > values[-1]:
                points[-1], values[-1] = contracted, fc
            else:
                best = points[0]
                points = [best] + [[best[i] + 0.5 * (p[i] - best[i]) for i in range(n)] for p in points[1:]]
                values = [values[0]] + [f(p) for p in points[1:]]
    best = max(range(n + 1), key=lambda i: values[i])
    return points[best], values[best]


def groups_by_material(counts):
    """Neighbouring materials pooled until each group holds GROUP_MIN_POSITIONS positions."""
    by_material = collections.defaultdict(list)
    for (m, s), (w, d, l) in counts.items():
        by_material[clamp_material(m)].append((s, w, d, l))
    groups, current, size = [], [], 0
    for m in sorted(by_material):
        current.append(m)
        size += sum(w + d + l for _, w, d, l in by_material[m])
        if size >= GROUP_MIN_POSITIONS:
            groups.append(current)
            current, size = [], 0
    if current:
        if groups:
            groups[-1] += current
        else:
            groups.append(current)
    return groups, by_material


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting."""
    n = len(vector)
    a = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col:
                factor = a[r][col] / a[col][col]
                for c in range(col, n + 1):
                    a[r][c] -= factor * a[col][c]
    return [a[i][n] / a[i][i] for i in range(n)]


def cubic_fit(xs, ys, weights):
    """Coefficients c0..c3 of c0 x^3 + c1 x^2 + c2 x + c3 by weighted least squares."""
    powers = [[x ** 3, x ** 2, x, 1.0] for x in xs]
    matrix = [[sum(w * p[i] * p[j] for p, w in zip(powers, weights)) for j in range(4)] for i in range(4)]
    vector = [sum(w * p[i] * y for p, w, y in zip(powers, weights, ys)) for i in range(4)]
    return solve(matrix, vector)


def polynomial(c, x):
    return ((c[0] * x + c[1]) * x + c[2]) * x + c[3]


def fit(counts):
    groups, by_material = groups_by_material(counts)
    print(f"{sum(sum(v) for v in counts.values())} positions, {len(groups)} material groups")
    xs, as_, bs, weights = [], [], [], []
    print("material  positions      a       b")
    for group in groups:
        cells = [cell for m in group for cell in by_material[m]]
        size = sum(w + d + l for _, w, d, l in cells)
        (a, b), _ = nelder_mead(lambda p: log_likelihood(cells, p[0], p[1]), [100.0, 80.0], [30.0, 20.0])
        mean = sum(m * sum(w + d + l for _, w, d, l in by_material[m]) for m in group) / size
        xs.append(mean / 58.0)
        as_.append(a)
        bs.append(b)
        weights.append(size)
        print(f"{group[0]:3d}-{group[-1]:<3d}  {size:9d}  {a:7.1f} {b:7.1f}")
    coef_a = cubic_fit(xs, as_, weights)
    coef_b = cubic_fit(xs, bs, weights)

    # All eight coefficients together, on every position.
    cells_by_x = [(clamp_material(m) / 58.0, cells) for m, cells in by_material.items()]

    def total(params):
        ca, cb = params[:4], params[4:]
        return sum(log_likelihood(cells, polynomial(ca, x), polynomial(cb, x)) for x, cells in cells_by_x)

    start = coef_a + coef_b
    before = total(start)
    best, after = nelder_mead(total, start, [abs(c) * 0.1 + 1.0 for c in start], iterations=1500, tolerance=1e-10)
    if after > before:
        coef_a, coef_b = best[:4], best[4:]
    print(f"log-likelihood: {before:.1f} from the per-group fit, {max(before, after):.1f} after the joint fit")
    return coef_a, coef_b, by_material


def report(coef_a, coef_b, by_material):
    print("\npredicted against observed (per mille), by material and score:")
    print("material   score   positions   predicted W D L      observed W D L")
    for lo, hi in ((60, 78), (40, 59), (25, 39), (10, 24)):
        for s_lo, s_hi in ((-300, -151), (-150, -51), (-50, 50), (51, 150), (151, 300), (301, 600)):
            n = w = d = l = 0
            pw = pd = pl = 0.0
            for m in range(lo, hi + 1):
                x = clamp_material(m) / 58.0
                a, b = max(polynomial(coef_a, x), 0.0), max(polynomial(coef_b, x), 1.0)
                for s, cw, cd, cl in by_material.get(m, []):
                    if s_lo <= s <= s_hi:
                        k = cw + cd + cl
                        n += k
                        w, d, l = w + cw, d + cd, l + cl
                        win, loss = sigmoid((s - a) / b), sigmoid((-s - a) / b)
                        pw, pl, pd = pw + k * win, pl + k * loss, pd + k * (1 - win - loss)
            if n:
                print(f"{lo:3d}-{hi:<3d}  {s_lo:5d}..{s_hi:<4d} {n:9d}   {1000*pw/n:5.0f} {1000*pd/n:4.0f} {1000*pl/n:4.0f}"
                      f"     {1000*w/n:5.0f} {1000*d/n:4.0f} {1000*l/n:4.0f}")


def main(argv):
    parser = argparse.ArgumentParser(description="Fits the win/draw/loss model.")
    parser.add_argument("games", nargs="*")
    parser.add_argument("--counts", help="fit from a counts file instead of games")
    parser.add_argument("--counts-out", help="write the counts gathered from the games")
    args = parser.parse_args(argv)
    if args.counts:
        counts = read_counts(args.counts)
    elif args.games:
        counts, games = read_games(args.games)
        print(f"{games} games")
        if args.counts_out:
            write_counts(counts, args.counts_out, games)
    else:
        parser.error("give the games or --counts")
    coef_a, coef_b, by_material = fit(counts)
    report(coef_a, coef_b, by_material)
    print("\nfor src/search/wdl.cpp:")
    print("constexpr double WDL_A[4] = {" + ", ".join(f"{c:.3f}" for c in coef_a) + "};")
    print("constexpr double WDL_B[4] = {" + ", ".join(f"{c:.3f}" for c in coef_b) + "};")
    print(f"constexpr int WDL_MATERIAL_MIN = {MATERIAL_MIN};")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
