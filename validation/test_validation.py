"""The suite's own parts: geometry, following persons, floors, the facts comparison."""

import importlib.machinery
import importlib.util
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cases  # noqa: E402
import geometry  # noqa: E402
import measures  # noqa: E402
import report  # noqa: E402
import runs  # noqa: E402


def _load_validate():
    loader = importlib.machinery.SourceFileLoader("validate", os.path.join(HERE, "validate"))
    found = importlib.util.spec_from_loader("validate", loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module


class GeometryTest(unittest.TestCase):
    def test_crossing_is_strict_and_gives_the_fraction(self):
        line = ((1.0, -1.0), (1.0, 1.0))
        self.assertAlmostEqual(geometry.crossing((0.0, 0.0), (4.0, 0.0), *line), 0.25)
        self.assertIsNone(geometry.crossing((0.0, 0.0), (1.0, 0.0), *line))  # only touches
        self.assertIsNone(geometry.crossing((0.0, 2.0), (4.0, 2.0), *line))  # passes beside
        self.assertIsNone(geometry.crossing((0.0, 0.0), (0.5, 0.0), *line))  # stops short

    def test_weidmann_curve(self):
        self.assertAlmostEqual(geometry.weidmann_speed(1.0), 1.0578, places=3)
        self.assertAlmostEqual(geometry.weidmann_speed(2.0), 0.6061, places=3)
        self.assertEqual(geometry.weidmann_speed(geometry.RHO_MAX), 0.0)
        self.assertEqual(geometry.weidmann_speed(6.0), 0.0)  # no negative speeds beyond

    def test_mean_sd_skips_missing_values(self):
        self.assertEqual(geometry.mean_sd([None, 2.0]), (2.0, 0.0))
        self.assertEqual(geometry.mean_sd([]), (None, None))
        m, s = geometry.mean_sd([1.0, 3.0])
        self.assertEqual((m, round(s, 6)), (2.0, round(2 ** 0.5, 6)))


class TracksTest(unittest.TestCase):
    @staticmethod
    def _state(x, vx):
        return (x, 0.0, vx, 0.0)

    def test_leavers_and_newcomers_keep_their_identities(self):
        # Three persons at 1 m/s; the middle one leaves after cycle 2, a newcomer at cycle 3.
        a, b, c = 0.0, 10.0, 20.0
        frames = [
            [self._state(a, 1.0), self._state(b, 1.0), self._state(c, 1.0)],
            [self._state(a + 0.1, 1.0), self._state(b + 0.1, 1.0), self._state(c + 0.1, 1.0)],
            [self._state(a + 0.2, 1.0), self._state(c + 0.2, 1.0), self._state(50.0, 0.0)],
        ]
        t = runs.tracks(frames)
        self.assertEqual([(k.first, len(k.states), k.gone) for k in t],
                         [(1, 3, None), (1, 2, 3), (1, 3, None), (3, 1, None)])
        self.assertAlmostEqual(t[2].states[-1][0], 20.2)

    def test_a_person_who_does_not_move_by_its_velocity_is_a_new_one(self):
        frames = [[self._state(0.0, 1.0)], [self._state(0.5, 1.0)]]
        t = runs.tracks(frames)
        self.assertEqual([(k.first, k.gone) for k in t], [(1, 2), (2, None)])

    def test_crossing_time_interpolates_between_cycles(self):
        floor = cases.rimea1_corridor()
        track = runs.Track(1)
        track.states = [(40.8, 1.0, 1.0, 0.0), (40.9, 1.0, 1.0, 0.0), (41.05, 1.0, 1.0, 0.0)]
        t = measures.crossing_time(track, floor, (41.0, 0.0), (41.0, 2.0))
        self.assertAlmostEqual(t, 0.2 + 0.1 * (0.1 / 0.15))

    def test_a_person_last_seen_away_from_every_exit_left_through_a_wall(self):
        floor = cases.rimea11_two_exits()  # doors at x = 0 and x = 20, y 4.5..5.5
        out = runs.Track(1)
        out.states, out.gone = [(-0.05, 5.0, -1.0, 0.0)], 2
        wall = runs.Track(1)
        wall.states, wall.gone = [(10.0, -0.05, 0.0, -1.0)], 2
        inside = runs.Track(1)
        inside.states = [(10.0, 5.0, 0.0, 0.0)]
        self.assertEqual(measures.exit_used(out, floor), 0)
        self.assertEqual(measures.exit_used(wall, floor), measures.THROUGH_WALL)
        self.assertIsNone(measures.exit_used(inside, floor))

    def test_evacuation_time_is_the_first_empty_cycle(self):
        self.assertEqual(measures.evacuation_time([3, 1, 0, 0]), 0.3)
        self.assertIsNone(measures.evacuation_time([3, 1]))


class FloorTest(unittest.TestCase):
    NUMBER = re.compile(r"^[+-]?(\d+|\d*\.\d+)$")

    def _values(self, text):
        body = "\n".join(line.split("#")[0] for line in text.splitlines())
        return [v.strip() for v in re.split(r"[{},;]|\s(?=\S)", body) if v.strip()]

    def test_files_hold_only_numbers_the_loader_reads(self):
        for floor in (cases.rimea1_corridor(30.0), cases.rimea4_loop(1.0), cases.rimea10_rooms()):
            words = {"Walls", "Entrance", "Destination", "Actions", "FirstActions", "X", "P"}
            for value in self._values(floor.text()):
                for v in value.split():
                    self.assertTrue(v in words or self.NUMBER.match(v), f"{floor.name}: {v}")

    def test_one_first_action_per_entrance(self):
        floor = cases.rimea9_room(2)
        text = floor.text()
        first = text[text.index("FirstActions") + len("FirstActions"):].rstrip().rstrip(";")
        self.assertEqual(len(first.split(",")), 1000)
        self.assertEqual(text.count(f"{cases.SYNC_INTERVAL}, 0.0;"), 1000)

    def test_turned_floor_maps_back_to_its_own_frame(self):
        base = cases.rimea1_corridor()
        turned = cases.rimea1_corridor(30.0)
        for (a, b), (c, d) in zip(base.walls, turned.walls):
            for p, q in ((a, c), (b, d)):
                back = turned.to_base(*q)
                self.assertAlmostEqual(back[0], p[0], places=9)
                self.assertAlmostEqual(back[1], p[1], places=9)
        self.assertGreaterEqual(min(min(p[0], p[1]) for w in turned.walls for p in w), 1.0 - 1e-9)

    def test_exits_of_evacuation_floors_lie_on_the_extent_border(self):
        for floor in (cases.rimea6_corner(), cases.rimea9_room(4), cases.rimea10_rooms(),
                      cases.rimea11_two_exits(), cases.rimea12_bottlenecks(),
                      cases.rimea14_routes(), cases.rimea15_corner(True),
                      cases.rimea15_corner(False)):
            xs = [p[0] for w in floor.walls for p in w]
            ys = [p[1] for w in floor.walls for p in w]
            for _, a, b in floor.exits:
                on_border = (a[0] == b[0] and a[0] in (0.0, max(xs))) or \
                    (a[1] == b[1] and a[1] in (0.0, max(ys)))
                self.assertTrue(on_border, f"{floor.name}: exit {a}-{b}")

    def test_loop_holds_the_density_asked_for_outside_the_block(self):
        for density in (0.5, 3.0, 6.0):
            floor = cases.rimea4_loop(density)
            self.assertAlmostEqual(floor.density, density, delta=0.02)
            w, L, H = cases.LOOP_WIDTH, cases.LOOP_LENGTH, cases.LOOP_HEIGHT
            for (x, y), _, _ in floor.starts:
                self.assertFalse(w - 0.05 < x < L - w + 0.05 and w - 0.05 < y < H - w + 0.05)
                self.assertTrue(0 < x < L and 0 < y < H)


class CompareTest(unittest.TestCase):
    def test_differences_are_named(self):
        validate = _load_validate()
        facts = {"rimea1": {"verdict": "met", "exact": {"time seed 1": 30.125}},
                 "rimea4": {"verdict": "met", "near": {"speed at 2/m2": [0.6, 0.15]}}}
        same = {"rimea1": {"verdict": "met", "exact": {"time seed 1": 30.1251}},
                "rimea4": {"verdict": "met", "near": {"speed at 2/m2": (0.7, 0.15)}}}
        self.assertEqual(validate.compare(facts, same), [])
        other = {"rimea1": {"verdict": "not met", "exact": {"time seed 1": 31.0}},
                 "rimea4": {"verdict": "met", "near": {"speed at 2/m2": (0.8, 0.15)}},
                 "rimea6": {"verdict": "met"}}
        problems = validate.compare(facts, other)
        self.assertEqual(len(problems), 4)
        self.assertIn("rimea1: verdict 'not met'", problems[0])
        self.assertIn("time seed 1 = 31.0", problems[1])
        self.assertIn("speed at 2/m2 = 0.8", problems[2])
        self.assertIn("no entry 'rimea6'", problems[3])


class VerdictTest(unittest.TestCase):
    def test_rimea1_band_is_inclusive_and_a_missing_time_fails(self):
        self.assertEqual(report.check_rimea1({(1,): {"time": 26.0}, (2,): {"time": 34.0}})[0],
                         report.MET)
        self.assertEqual(report.check_rimea1({(1,): {"time": 34.01}})[0], report.NOT_MET)
        self.assertEqual(report.check_rimea1({(1,): {"time": None}})[0], report.NOT_MET)

    def test_rotation_compares_means_within_the_spread(self):
        rows = {(a, s): {"time": 30.0 + 0.5 * s} for a in (0.0, 30.0) for s in (1, 2, 3)}
        self.assertEqual(report.check_rotation(rows)[0], report.MET)
        rows.update({(30.0, s): {"time": 31.5 + 0.5 * s} for s in (1, 2, 3)})
        self.assertEqual(report.check_rotation(rows)[0], report.NOT_MET)

    def test_rimea9_needs_everybody_out_and_about_twice_the_time(self):
        def rows(t4, t2):
            return {(4, 1): {"time": t4, "left at 60 s": 10},
                    (2, 1): {"time": t2, "left at 60 s": 5}}
        self.assertEqual(report.check_rimea9(rows(100.0, 200.0))[0], report.MET)
        self.assertEqual(report.check_rimea9(rows(100.0, 130.0))[0], report.NOT_MET)
        self.assertEqual(report.check_rimea9(rows(100.0, None))[0], report.NOT_MET)

    def test_quick_facts_use_seed_one_only(self):
        results = {("rimea6", s): {"crossed": s - 1, "time": 20.0, "nearest_wall": 0.3}
                   for s in (1, 2)}
        found = report.evaluate(results, {})["rimea6"]
        self.assertEqual(found["verdict"], report.NOT_MET)  # seed 2 crossed a wall
        self.assertEqual(found["quick"], {"verdict": report.MET,
                                          "exact": {"crossed seed 1": 0}})


if __name__ == "__main__":
    unittest.main()
