#!/usr/bin/env python3
"""Writes stats_fixture.txt: generated samples (time in picoseconds, value) and their statistics as
Python's statistics module and plain scans give them, for the graph statistics test.

Run from this directory: python3 make_stats_fixture.py
"""
import random
import statistics

random.seed(132)
t = 0
times, values = [], []
for i in range(5000):
    t += random.choice([1000, 1000, 1000, 2500, 40000]) + random.randrange(0, 7)
    times.append(t)
    # Runs of equal values, so that the change count differs from the sample count.
    if values and random.random() < 0.3:
        values.append(values[-1])
    else:
        values.append(round(random.gauss(10.0, 25.0), 3))

diffs = [b - a for a, b in zip(values, values[1:])]
gaps = [b - a for a, b in zip(times, times[1:])]
max_gap = max(gaps)
with open("stats_fixture.txt", "w") as out:
    out.write("# min max mean changes min_change max_change max_gap max_gap_index\n")
    out.write("%r %r %r %d %r %r %d %d\n" % (
        min(values), max(values), statistics.fmean(values),
        sum(1 for d in diffs if abs(d) >= 1e-15), min(diffs), max(diffs),
        max_gap, gaps.index(max_gap) + 1))
    for time, value in zip(times, values):
        out.write("%d %r\n" % (time, value))
