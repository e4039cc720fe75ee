"""Times floodsum.patch_areas on the cases floodsum_bench_cases wrote, and
prints it beside the C++ time of the same call (from the case files) and the
Octave time (from bench/octave_timing.m's report). Run it through
bench/python_timing.sh.

    python_timing.py CASE_DIR OCTAVE_REPORT

Each case is called five times on all hardware threads with the arguments
a Python user holds: (N, 3) float64 vertices and normals, (M, 3) zero-based
int64 triangles, (N,) float64 areas, all C-contiguous (read in place), and
progress off, the default. The fastest call counts; its sums must have the
bits the C++ call gave.
"""

import os
import pathlib
import sys
import time

import numpy as np

import floodsum


def read_case(path):
    data = np.fromfile(path, dtype="<f8")
    n, m = int(data[0]), int(data[1])
    case = dict(n=n, m=m, dot_thresh=float(data[2]), max_dist=float(data[3]),
                threads=int(data[4]), patch=float(data[5]), cpp_s=float(data[6] + data[7]))
    at = 8
    for name, size in (("vertices", 3 * n), ("triangles", 3 * m), ("normals", 3 * n),
                       ("areas", n), ("sums", n)):
        case[name] = data[at:at + size]
        at += size
    if at != data.size:
        raise ValueError("%s is not a case file" % path)
    case["vertices"] = np.ascontiguousarray(case["vertices"].reshape(n, 3))
    case["normals"] = np.ascontiguousarray(case["normals"].reshape(n, 3))
    case["triangles"] = (case["triangles"].reshape(m, 3) - 1).astype(np.int64)
    case["areas"] = np.ascontiguousarray(case["areas"])
    return case


def octave_times(report):
    """Octave's time per case file name, from the report's rows
    (case, n, patch, threads, octave_s, cpp_s, cpp_prep_s, ratio, bits)."""
    times = {}
    for line in pathlib.Path(report).read_text().splitlines():
        words = line.split()
        if len(words) == 9 and words[0].endswith(".bin"):
            times[words[0]] = float(words[4])
    return times


def main(case_dir, report):
    files = sorted(pathlib.Path(case_dir).glob("case_*.bin"))
    if not files:
        sys.exit("no case files in %s" % case_dir)
    in_octave = octave_times(report)
    missing = [path.name for path in files if path.name not in in_octave]
    if missing:
        sys.exit("the Octave report has no row for %s" % ", ".join(missing))
    print("os.cpu_count() = %d" % os.cpu_count())
    print("%-22s %10s %6s %8s %10s %10s %10s %8s %10s %s" % (
        "case", "n", "patch", "threads", "python_s", "octave_s", "cpp_s", "py/cpp", "py/octave",
        "bits"))
    all_same = True
    for path in files:
        octave_s = in_octave[path.name]
        case = read_case(path)
        arguments = (case["vertices"], case["triangles"], case["normals"], case["areas"],
                     case["dot_thresh"], case["max_dist"])
        python_s = float("inf")
        for _ in range(5):
            start = time.perf_counter()
            result = floodsum.patch_areas(*arguments)
            python_s = min(python_s, time.perf_counter() - start)
        same = result.shape == (case["n"],) and np.array_equal(
            result.view(np.uint64), case["sums"].view(np.uint64))
        all_same = all_same and same
        print("%-22s %10d %6d %8d %10.4f %10.4f %10.4f %8.3f %10.3f %s" % (
            path.name, case["n"], case["patch"], case["threads"], python_s, octave_s, case["cpp_s"],
            python_s / case["cpp_s"], python_s / octave_s, "identical" if same else "DIFFERENT"))
    if not all_same:
        sys.exit("floodsum in Python and the C++ call disagree")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
