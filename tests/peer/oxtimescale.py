"""How much slower than on a quiet machine a test's work goes here and now: the factor by
which the tests' deadlines and patience grow, so that a run beside other work fails only
where something is wrong. The same rules as tests/support/oxTimeScale.h:

- the share of a core this process gets: a short spin of fixed processor time, timed on the
  monotonic clock (wall time over processor time);
- the runnable tasks per core of the last minute (the load average over the cores online);

the larger of the two, at least 1 and at most MOST_MEASURED. OX_TEST_TIME_SCALE sets it
instead (a number from 1 to MOST_SET), for machines whose slowness these do not show.

A process that runs for long measures again when its last measure is older than
REMEASURE_S: the load beside a suite changes while it runs.

Only a bound on the test's own waiting scales. A time the code under test keeps (an idle
limit, a pause, "came within 100 ms") does not: a test that depends on one makes it
irrelevant (a setting, an event to wait for) instead.
"""

import math
import os
import threading
import time

VARIABLE = "OX_TEST_TIME_SCALE"
LEAST = 1.0
MOST_MEASURED = 10.0
MOST_SET = 100.0
SPIN_S = 0.01
REMEASURE_S = 10.0

_lock = threading.Lock()
_measured = None  # (factor, monotonic time of its measure)


def from_setting(value):
    """The factor a setting of the variable gives; None for no setting, one that is no number
    or lies outside [LEAST, MOST_SET] (a typo must not shorten every deadline)."""
    if not value:
        return None
    try:
        factor = float(value)
    except ValueError:
        return None
    if not math.isfinite(factor) or not LEAST <= factor <= MOST_SET:
        return None
    return factor


def from_measures(spin_ratio, load_per_core):
    """The larger of what was measured, held to [LEAST, MOST_MEASURED]."""
    larger = max(spin_ratio, load_per_core)
    if not math.isfinite(larger):
        return MOST_MEASURED
    return min(max(larger, LEAST), MOST_MEASURED)


def spin_ratio():
    """Wall time over processor time of one spin of SPIN_S processor time."""
    wall = time.monotonic()
    start = time.thread_time()
    spent = 0.0
    while spent < SPIN_S:
        spent = time.thread_time() - start
    return (time.monotonic() - wall) / spent


def load_per_core(load_averages, cores):
    """The one-minute load average of a text of /proc/loadavg over the cores; 0 for a text
    that holds none."""
    try:
        load = float(load_averages.split()[0])
    except (IndexError, ValueError):
        return 0.0
    return load / cores if cores and cores > 0 else 0.0


def _load_averages():
    try:
        with open("/proc/loadavg", encoding="ascii") as averages:
            return averages.read()
    except OSError:
        return ""


def factor():
    """The factor for now: set, or measured at most REMEASURE_S ago."""
    global _measured
    setting = from_setting(os.environ.get(VARIABLE))
    if setting is not None:
        return setting
    with _lock:
        if _measured is None or time.monotonic() - _measured[1] > REMEASURE_S:
            _measured = (from_measures(spin_ratio(), load_per_core(_load_averages(), os.cpu_count())),
                         time.monotonic())
        return _measured[0]


def scaled(quiet_s):
    """The seconds that a quiet machine would need, grown by the factor."""
    return quiet_s * factor()
