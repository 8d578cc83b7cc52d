"""Verdicts from the measured figures, and REPORT.md with its charts."""

import datetime
import json
import os
import subprocess

import cases
from geometry import mean_sd, weidmann_speed
from plot import Chart

MET, NOT_MET, NA = "met", "not met", "not applicable"
RIMEA1_BAND = (26.0, 34.0)
SPEED_TOLERANCE = 0.2  # m/s around Weidmann's curve: this report's own bound (see REPORT.md)
QUICK_DENSITIES = [0.5, 2.0, 4.0]
QUICK_SPEED_TOLERANCE = 0.15  # m/s between the quick runs' speeds and the report's
RIMEA9_RATIO = (1.6, 2.4)  # "about twice as long"
HELD_SHARE = 0.1  # the second door may hold up at most a tenth of what the first does


def _by(results, name):
    return {k[1:]: v for k, v in results.items() if k[0] == name}


def _seed1(rows):
    return {k: v for k, v in rows.items() if k[-1] == 1}


def _r(v, digits=2):
    return None if v is None else round(v, digits)


def _ms(values, digits=2):
    m, s = mean_sd(values)
    if m is None:
        return "none"
    return f"{m:.{digits}f} ± {s:.{digits}f}"


# Each check takes the rows of one test, {(params..., seed): figures}, and returns
# (verdict, exact figures that depend only on the runs given).

def check_rimea1(rows):
    times = [v["time"] for v in rows.values()]
    ok = all(t is not None and RIMEA1_BAND[0] <= t <= RIMEA1_BAND[1] for t in times)
    return (MET if ok else NOT_MET), {f"time seed {k[-1]}": _r(v["time"], 3)
                                      for k, v in rows.items()}


def check_rotation(rows):
    by_angle = {}
    for (angle, seed), v in rows.items():
        by_angle.setdefault(angle, {})[seed] = v["time"]
    base = by_angle.get(0.0, {})
    m0, s0 = mean_sd(base.values())
    ok = m0 is not None
    for angle, times in by_angle.items():
        m, s = mean_sd(times.values())
        if m is None or m0 is None or abs(m - m0) > max(s, s0, 0.1):
            ok = False
    exact = {f"time {a:g} deg seed {s}": _r(t, 3)
             for a, ts in by_angle.items() for s, t in ts.items()}
    return (MET if ok else NOT_MET), exact


def _density_means(rows):
    out = {}
    for (d, _), v in rows.items():
        out.setdefault(d, []).append(v)
    return dict(sorted(out.items()))


def check_rimea4(rows):
    ok = True
    for d, vs in _density_means(rows).items():
        speed = mean_sd([v["speed"] for v in vs])[0]
        seen = mean_sd([v["density"] for v in vs])[0]
        if abs(speed - weidmann_speed(seen)) > SPEED_TOLERANCE:
            ok = False
        if not all(v["population_kept"] for v in vs):
            ok = False
    return (MET if ok else NOT_MET), {}


def check_rimea6(rows):
    ok = all(v["crossed"] == 0 and v["time"] is not None for v in rows.values())
    return (MET if ok else NOT_MET), {f"crossed seed {k[-1]}": v["crossed"]
                                      for k, v in rows.items()}


def check_rimea9(rows):
    t4 = [v["time"] for (e, _), v in rows.items() if e == 4]
    t2 = [v["time"] for (e, _), v in rows.items() if e == 2]
    ok = None not in t4 and None not in t2 and t4 and t2
    if ok:
        ratio = mean_sd(t2)[0] / mean_sd(t4)[0]
        ok = RIMEA9_RATIO[0] <= ratio <= RIMEA9_RATIO[1]
    # what a short run shows as well: the persons out after the first minute
    exact = {f"left at 60 s, {e} exits, seed {s}": v["left at 60 s"]
             for (e, s), v in rows.items()}
    return (MET if ok else NOT_MET), exact


def check_rimea10(rows):
    ok = all(v["other"] == 0 and v["stayed"] == 0 and v["through walls"] == 0
             for v in rows.values())
    return (MET if ok else NOT_MET), {f"{key} seed {k[-1]}": v[key] for k, v in rows.items()
                                      for key in ("assigned", "other", "stayed",
                                                  "through walls")}


def check_rimea11(rows):
    ok = all(v["near"] > v["far"] > 0 for v in rows.values())
    return (MET if ok else NOT_MET), {f"{key} seed {k[-1]}": v[key] for k, v in rows.items()
                                      for key in ("near", "far", "stayed", "through walls")}


def check_rimea12(rows):
    ok = all(v["held"][1] <= HELD_SHARE * v["held"][0] and v["held"][0] > 0
             for v in rows.values())
    exact = {f"held at door {d + 1} seed {k[-1]}": _r(v["held"][d], 1)
             for k, v in rows.items() for d in (0, 1)}
    return (MET if ok else NOT_MET), exact


def check_rimea14(rows):
    return NA, {f"{key} seed {k[-1]}": v[key] for k, v in rows.items()
                for key in ("short", "long", "stayed", "through walls")}


def check_rimea15(rows):
    straight = [v["time"] for (turn, _), v in rows.items() if not turn]
    corner = [v["time"] for (turn, _), v in rows.items() if turn]
    ok = None not in straight + corner and straight and mean_sd(corner)[0] > mean_sd(straight)[0]
    exact = {f"time {'corner' if t else 'straight'} seed {s}": v["time"]
             for (t, s), v in rows.items()}
    return (MET if ok else NOT_MET), exact


CHECKS = {
    "rimea1": check_rimea1, "rotation": check_rotation, "rimea4": check_rimea4,
    "rimea6": check_rimea6, "rimea9": check_rimea9, "rimea10": check_rimea10,
    "rimea11": check_rimea11, "rimea12": check_rimea12, "rimea14": check_rimea14,
    "rimea15": check_rimea15,
}


def _rimea4_quick(rows):
    """The fundamental diagram as the quick mode sees it: seed 1 at three densities."""
    picked = {k: v for k, v in rows.items() if k[0] in QUICK_DENSITIES and k[-1] == 1}
    verdict, _ = check_rimea4(picked)
    near = {f"speed at {d:g}/m2": (_r(v["speed"], 3), QUICK_SPEED_TOLERANCE)
            for (d, _), v in picked.items()}
    return {"verdict": verdict, "near": near}


def evaluate(results, params):
    """Per test: the verdict over all seeds, and `quick`, what one seed must reproduce."""
    findings = {}
    for name, check in CHECKS.items():
        rows = _by(results, name)
        if not rows:
            continue
        verdict, _ = check(rows)
        if name == "rimea4":
            quick = _rimea4_quick(rows)
        elif name == "rimea9":  # the quick mode runs one minute of it: no verdict
            quick = {"exact": check(_seed1(rows))[1]}
        else:
            v1, exact = check(_seed1(rows))
            quick = {"verdict": v1, "exact": exact}
        findings[name] = {"verdict": verdict, "quick": quick}
    return findings


# ---------------------------------------------------------------------------------------------
# REPORT.md

def _commit():
    try:
        return subprocess.run(["git", "-C", os.path.dirname(__file__), "rev-parse", "--short",
                               "HEAD"], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def _figure_rimea4(rows, folder):
    means = _density_means(rows)
    curve = [(d / 20, weidmann_speed(d / 20)) for d in range(8, 131)]
    speed = Chart("Fundamental diagram: speed", "density (persons/m²)", "speed (m/s)",
                  (0, 6.5), (-0.4, 1.6))
    speed.line(curve, "Weidmann (v0 1.34, γ 1.913, ρmax 5.4)", colour=1)
    flow = Chart("Fundamental diagram: specific flow", "density (persons/m²)",
                 "specific flow (persons/(m·s))", (0, 6.5), (-1.0, 2.0))
    flow.line([(d, d * v) for d, v in curve], "Weidmann", colour=1)
    pts, err, fpts, ferr = [], [], [], []
    for d, vs in means.items():
        rho = mean_sd([v["density"] for v in vs])[0]
        m, s = mean_sd([v["speed"] for v in vs])
        fm, fs = mean_sd([v["flow"] for v in vs])
        pts.append((rho, m))
        err.append((m - s, m + s))
        fpts.append((rho, fm))
        ferr.append((fm - fs, fm + fs))
    speed.points(pts, err, "this model (mean ± sd over seeds)")
    flow.points(fpts, ferr, "this model")
    speed.write(os.path.join(folder, "rimea4_speed.svg"))
    flow.write(os.path.join(folder, "rimea4_flow.svg"))


def _figure_rotation(rows, folder):
    by_angle = {}
    for (angle, _), v in rows.items():
        by_angle.setdefault(angle, []).append(v["time"])
    angles = sorted(by_angle)
    every = [t for ts in by_angle.values() for t in ts]
    c = Chart("RiMEA 1 corridor turned", "turn of the corridor (degrees)", "travel time (s)",
              (-10, 100), (min(24, min(every) - 1), max(36, max(every) + 1)))
    c.band(*RIMEA1_BAND, "guideline: 26-34 s")
    pts, err = [], []
    for a in angles:
        m, s = mean_sd(by_angle[a])
        pts.append((a, m))
        err.append((m - s, m + s))
    c.points(pts, err, "walking rate 1.33 ± 0.1 m/s")
    c.write(os.path.join(folder, "rotation.svg"))


def _figure_rimea6(rows, folder):
    run = rows[min(rows)]
    c = Chart("RiMEA 6: paths round the corner (first seed)", "x (m)", "y (m)", (0, 12.5),
              (0, 12.5), size=(520, 520))
    for a, b in run["walls"]:
        c.line([a, b], colour=5, width=3)
    for k, path in enumerate(run["paths"]):
        c.line(path, colour=k % 3, width=1)
    c.write(os.path.join(folder, "rimea6.svg"))


def _figure_rimea9(rows, folder):
    longest = max(len(v["curve"]) for v in rows.values())
    c = Chart("RiMEA 9: persons still in the room", "time (s)", "persons", (0, longest),
              (0, 1000))
    for colour, exits in enumerate((4, 2)):
        curves = [v["curve"] for (e, _), v in rows.items() if e == exits]
        n = min(len(k) for k in curves)
        mean = [sum(k[i] for k in curves) / len(curves) for i in range(n)]
        c.line([(i * 1.0, m) for i, m in enumerate(mean)], f"{exits} exits (mean of seeds)",
               colour=colour)
    c.write(os.path.join(folder, "rimea9.svg"))


def _table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(x) for x in r) + " |" for r in rows]
    return "\n".join(out)


def write(folder, results, findings, params):
    figures = os.path.join(folder, "figures")
    os.makedirs(figures, exist_ok=True)
    v = {name: f["verdict"] for name, f in findings.items()}
    r1, rot, r4 = _by(results, "rimea1"), _by(results, "rotation"), _by(results, "rimea4")
    r6, r9, r10 = _by(results, "rimea6"), _by(results, "rimea9"), _by(results, "rimea10")
    r11, r12, r14 = _by(results, "rimea11"), _by(results, "rimea12"), _by(results, "rimea14")
    r15 = _by(results, "rimea15")
    _figure_rimea4(r4, figures)
    _figure_rotation(rot, figures)
    _figure_rimea9(r9, figures)
    _figure_rimea6(r6, figures)
    text = TEMPLATE.format(**_fill(results, findings, params, r1, rot, r4, r6, r9, r10, r11,
                                   r12, r14, r15, v))
    with open(os.path.join(folder, "REPORT.md"), "w", encoding="utf-8") as f:
        f.write(text)
    with open(os.path.join(folder, "facts.json"), "w", encoding="utf-8") as f:
        json.dump({k: f2["quick"] for k, f2 in findings.items()}, f, indent=1, sort_keys=True)
        f.write("\n")


def _fill(results, findings, p, r1, rot, r4, r6, r9, r10, r11, r12, r14, r15, v):
    out = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d"),
           "commit": _commit(), "seeds": len(p["seeds"]),
           "rotation_seeds": len(p["rotation_seeds"]),
           "density_seeds": len(p["density_seeds"]), "r9_seeds": len(p["rimea9_seeds"]),
           "r9_window": p["rimea9_window"] / 10,
           "warm": p["warm"] / 10, "end": (p["warm"] + p["measure"]) / 10,
           "sync": cases.SYNC_INTERVAL, "loop_area": cases.loop_area(),
           "tol": SPEED_TOLERANCE, "held_share": int(HELD_SHARE * 100),
           "ratio_lo": RIMEA9_RATIO[0], "ratio_hi": RIMEA9_RATIO[1]}
    out.update({f"v_{k}": x for k, x in v.items()})

    times = [x["time"] for x in r1.values()]
    out["r1_time"] = _ms(times)
    out["r1_range"] = f"{min(times):.2f}–{max(times):.2f}"
    out["r1_speed"] = _ms([x["speed"] for x in r1.values()], 3)

    rows = []
    by_angle = {}
    for (a, s), x in rot.items():
        by_angle.setdefault(a, {})[s] = x["time"]
    for a in sorted(by_angle):
        diffs = [abs(t - by_angle[0.0][s]) for s, t in by_angle[a].items() if s in by_angle[0.0]]
        rows.append([f"{a:g}°", _ms(by_angle[a].values()), f"{max(diffs):.3f}"])
    out["rot_table"] = _table(["turn", "travel time (s)", "largest difference to 0°, same seed "
                               "(s)"], rows)

    rows = []
    for d, vs in _density_means(r4).items():
        seen = mean_sd([x["density"] for x in vs])[0]
        m = mean_sd([x["speed"] for x in vs])[0]
        rows.append([f"{d:g}", vs[0]["persons"], f"{seen:.2f}", _ms([x["speed"] for x in vs]),
                     f"{weidmann_speed(seen):.2f}", f"{m - weidmann_speed(seen):+.2f}",
                     _ms([x["flow"] for x in vs]),
                     "yes" if all(x["population_kept"] for x in vs) else "no",
                     max(x["strayed"] for x in vs)])
    out["r4_table"] = _table(["held (1/m²)", "persons", "measured (1/m²)", "speed (m/s)",
                              "Weidmann (m/s)", "difference", "specific flow (1/(m·s))",
                              "population kept", "outside the corridor at the end (most)"],
                             rows)

    out["r6_crossed"] = sum(x["crossed"] for x in r6.values())
    out["r6_runs"] = len(r6)
    out["r6_nearest"] = f"{min(x['nearest_wall'] for x in r6.values()):.2f}"
    out["r6_time"] = _ms([x["time"] for x in r6.values()], 1)

    t4 = [x["time"] for (e, _), x in r9.items() if e == 4]
    t2 = [x["time"] for (e, _), x in r9.items() if e == 2]
    out["r9_t4"] = _ms(t4, 1)
    out["r9_t2"] = _ms(t2, 1)
    left = [f"{x['left']}" for (e, _), x in sorted(r9.items())]
    out["r9_left"] = ", ".join(left)
    ok = None not in t4 + t2
    out["r9_ratio"] = f"{mean_sd(t2)[0] / mean_sd(t4)[0]:.2f}" if ok else "none (not everybody left)"

    out["r10_walls"] = sum(x["through walls"] for x in r10.values())
    out["r11_walls"] = sum(x["through walls"] for x in r11.values())
    out["r14_walls"] = sum(x["through walls"] for x in r14.values())
    out["r10_right"] = sum(x["assigned"] for x in r10.values())
    out["r10_wrong"] = sum(x["other"] for x in r10.values())
    out["r10_stayed"] = sum(x["stayed"] for x in r10.values())
    out["r10_total"] = (out["r10_right"] + out["r10_wrong"] + out["r10_stayed"]
                        + out["r10_walls"])
    out["r10_time"] = _ms([x["time"] for x in r10.values()], 1)

    out["r11_near"] = _ms([x["near"] for x in r11.values()], 1)
    out["r11_far"] = _ms([x["far"] for x in r11.values()], 1)
    out["r11_stayed"] = sum(x["stayed"] for x in r11.values())
    out["r11_time"] = _ms([x["time"] for x in r11.values()], 1)

    out["r12_held1"] = _ms([x["held"][0] for x in r12.values()], 1)
    out["r12_held2"] = _ms([x["held"][1] for x in r12.values()], 1)
    out["r12_peak1"] = _ms([x["peak"][0] for x in r12.values()], 1)
    out["r12_peak2"] = _ms([x["peak"][1] for x in r12.values()], 1)
    out["r12_time"] = _ms([x["time"] for x in r12.values()], 1)
    out["r12_left"] = ", ".join(str(x["left"]) for x in r12.values())

    out["r14_short"] = _ms([x["short"] for x in r14.values()], 1)
    out["r14_long"] = _ms([x["long"] for x in r14.values()], 1)
    out["r14_time"] = _ms([x["time"] for x in r14.values()], 1)

    out["r15_straight"] = _ms([x["time"] for (t, _), x in r15.items() if not t], 1)
    out["r15_corner"] = _ms([x["time"] for (t, _), x in r15.items() if t], 1)
    return out


with open(os.path.join(os.path.dirname(__file__), "report_template.md"), encoding="utf-8") as _f:
    TEMPLATE = _f.read()
