"""The factor by which the tests' deadlines grow (oxtimescale): a setting that could shorten
them is ignored, what is measured is held to its bounds, and the load is read per core;
the same rules as oxtest::TimeScale."""

import math
import os
import unittest
from unittest import mock

import oxtimescale


class TimeScale(unittest.TestCase):
    def test_a_setting_that_would_shorten_the_deadlines_is_ignored(self):
        cases = {None: None, "": None, "1": 1.0, "2.5": 2.5, "100": 100.0, "0.5": None, "0": None, "-3": None,
                 "101": None, "3x": None, "nan": None, "inf": None}
        for value, factor in cases.items():
            self.assertEqual(oxtimescale.from_setting(value), factor, value)

    def test_the_larger_measure_counts_within_its_bounds(self):
        self.assertEqual(oxtimescale.from_measures(1.02, 0.4), 1.02)
        self.assertEqual(oxtimescale.from_measures(0.98, 0.4), 1.0, "a quiet machine never shortens a deadline")
        self.assertEqual(oxtimescale.from_measures(1.5, 3.25), 3.25, "the load of the last minute")
        self.assertEqual(oxtimescale.from_measures(4.0, 2.0), 4.0, "the share of a core this process gets now")
        self.assertEqual(oxtimescale.from_measures(60.0, 2.0), oxtimescale.MOST_MEASURED)
        self.assertEqual(oxtimescale.from_measures(math.inf, 1.0), oxtimescale.MOST_MEASURED)
        self.assertEqual(oxtimescale.load_per_core("24.00 12.50 6.25 9/812 4242", 8), 3.0)
        self.assertEqual(oxtimescale.load_per_core("", 8), 0.0)
        self.assertEqual(oxtimescale.load_per_core("1.00 1.00 1.00 1/1 1", 0), 0.0)

    def test_the_setting_stands_for_the_measure_and_deadlines_grow_by_it(self):
        with mock.patch.dict(os.environ, {oxtimescale.VARIABLE: "3"}):
            self.assertEqual(oxtimescale.factor(), 3.0)
            self.assertEqual(oxtimescale.scaled(0.5), 1.5)
        # A spin of fixed processor time takes at least as long on the wall clock.
        self.assertGreaterEqual(oxtimescale.spin_ratio(), 1.0)


if __name__ == "__main__":
    unittest.main()
