"""The command line: patch areas of a mesh file, into a file.

    floodsum MESH --dot-thresh X (--max-dist Y | --max-dist-edges E)
             [--threads K] -o OUT

(or python -m floodsum ...). Bad input ends it with one line on stderr and
exit status 2, Ctrl-C with status 130; either way no output file is left.
The files it reads and writes are floodsum._files' to handle, the progress
bars floodsum._progress_bar's.
"""

from __future__ import annotations

import argparse
import math
import sys
import time
from typing import Callable, List, NoReturn, Optional, Sequence, TextIO, Union

import numpy as np

import floodsum
from floodsum import _files, _floodsum
from floodsum._files import BadInput
from floodsum._progress_bar import ProgressBar

DESCRIPTION = """\
Computes floodsum's patch area of every vertex of a mesh file and writes
them to OUT. MESH is a PLY, OFF, OBJ or STL file (read by floodsum itself,
which checks it against its header and refuses one cut short) or any other
file meshio reads (VTK, VTU, Gmsh, ...; meshio is an optional dependency:
pip install floodsum[mesh], or Debian's python3-meshio). Faces of more than
three corners are split into fans (corner 0 with each following pair);
other cells are left out. Vertex normals and areas come from
floodsum.vertex_normals_and_areas.

OUT is chosen by its extension: .npy (the float64 array), .csv or .txt (one
value a line, at full precision), or one of the mesh formats .ply, .vtu, .vtk,
.tec or .dat (Tecplot), written by meshio: the mesh as triangles with the
float64 point data "patch_area", ready for ParaView or MeshLab. It is written
under a temporary name and renamed when whole; an existing OUT keeps its
mode, and a symbolic link its target. A summary goes to stderr, and progress
bars while it works when stderr is a terminal.
Exit status: 0 done, 2 bad input (one line on stderr), 130 interrupted; no
output file is left unless it is done."""


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise BadInput(message)


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = Parser(prog="floodsum", description=DESCRIPTION,
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mesh", metavar="MESH", help="the mesh file")
    parser.add_argument("--dot-thresh", required=True, type=real(), metavar="X",
                        help="neighbours need a normal dot product above X (e.g. 0.866 for 30 degrees)")
    reach = parser.add_mutually_exclusive_group(required=True)
    reach.add_argument("--max-dist", type=real(at_least=0.0), metavar="Y",
                       help="neighbours must lie within distance Y of the seed (inf: no limit)")
    reach.add_argument("--max-dist-edges", type=real(above=0.0, finite=True),
                       metavar="E", help="the same, as E times the mesh's mean edge length")
    parser.add_argument("--threads", type=count, metavar="K",
                        help="use at most K threads (default: every CPU this process may use)")
    parser.add_argument("-o", "--output", required=True, metavar="OUT", help="the file to write")
    parser.add_argument("--version", action="version", version="floodsum " + floodsum.__version__)
    return parser.parse_args(argv)


def real(at_least: Optional[float] = None, above: Optional[float] = None,
         finite: bool = False) -> Callable[[str], float]:
    """A parser of one number: not NaN, and within the bounds given."""
    def parse(text: str) -> float:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError("must be a number, not %r" % text) from None
        if math.isnan(value) or (finite and math.isinf(value)):
            raise argparse.ArgumentTypeError("must be a %snumber, not %r" % (
                "finite " if finite else "", text))
        if at_least is not None and value < at_least:
            raise argparse.ArgumentTypeError("must be at least %g, not %r" % (at_least, text))
        if above is not None and value <= above:
            raise argparse.ArgumentTypeError("must be above %g, not %r" % (above, text))
        return value
    return parse


def count(text: str) -> int:
    """A parser of a whole number of at least 1."""
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError("must be a whole number of at least 1, not %r" % text)
    return value


def counted(number: int, one: str, many: str) -> str:
    """"1 vertex", "2 vertices"."""
    return "%d %s" % (number, one if number == 1 else many)


def mean_edge_length(path: str, points: np.ndarray, triangles: np.ndarray,
                     threads: Optional[int]) -> float:
    """The mean length of the mesh's edges with two finite ends; BadInput
    when there is none, or when it is too large for a float64."""
    mean, finite, edges = _floodsum.mean_edge_length("mean_edge_length", points, triangles, threads)
    if finite == 0:
        raise BadInput("%s: none of its %s has two finite ends, so it has no mean edge length for "
                       "--max-dist-edges (give --max-dist instead)" % (path, counted(edges, "edge", "edges")))
    if not math.isfinite(mean):
        raise BadInput("%s: its mean edge length is too large for a float64 (give --max-dist instead)" % path)
    return mean


def summary(path: str, points: np.ndarray, triangles: np.ndarray, seconds: float,
            dot_thresh: float, max_dist: float, patch_areas: np.ndarray, output: str) -> str:
    """The two lines of the summary: the mesh and the call, the result."""
    # Counted per vertex only where some coordinate is not finite (seldom).
    nonfinite = 0
    if not np.isfinite(points).all():
        nonfinite = int(np.count_nonzero(~np.isfinite(points).all(axis=1)))
    vertices = counted(len(points), "vertex", "vertices")
    if nonfinite:
        vertices += " (%d with a non-finite position)" % nonfinite
    first = "%s: %s, %s, %.3f s (dot_thresh %.6g, max_dist %.6g)\n" % (
        path, vertices, counted(len(triangles), "triangle", "triangles"), seconds, dot_thresh, max_dist)
    nan = int(np.count_nonzero(np.isnan(patch_areas)))
    if nan == len(patch_areas):
        values = "NaN everywhere"
    else:
        median = np.nanmedian(patch_areas) if nan else np.median(patch_areas)
        values = "min %.6g, median %.6g, max %.6g" % (np.nanmin(patch_areas), median, np.nanmax(patch_areas))
        if nan:
            values += " (and %d NaN)" % nan
    return first + "patch area: %s; written to %s\n" % (values, output)


def run(argv: Sequence[str], stderr: TextIO, bars: List[ProgressBar]) -> None:
    """The command on `argv`; the progress bars it draws are added to `bars`."""
    options = parse_arguments(argv)
    kind = _files.output_kind(options.output)
    target = _files.output_target(options.output)

    def bar(label: str) -> Union[ProgressBar, bool]:
        if not stderr.isatty():
            return False
        bars.append(ProgressBar(stderr, label))
        return bars[-1]

    reading = bar("reading")
    points, triangles = _files.read_mesh(options.mesh, progress=reading)
    if reading:
        reading.close()
    if options.max_dist is not None:
        max_dist = options.max_dist
    else:
        max_dist = options.max_dist_edges * mean_edge_length(options.mesh, points, triangles,
                                                             options.threads)
    normals, areas = floodsum.vertex_normals_and_areas(points, triangles, threads=options.threads)
    patches = bar("patches")
    start = time.perf_counter()
    patch_areas = floodsum.patch_areas(points, triangles, normals, areas, options.dot_thresh,
                                       max_dist, threads=options.threads, progress=patches)
    seconds = time.perf_counter() - start
    if patches:
        patches.close()
    del normals, areas
    _files.write_output(options.output, target, kind, points, triangles, patch_areas)
    stderr.write(summary(options.mesh, points, triangles, seconds, options.dot_thresh, max_dist,
                         patch_areas, options.output))


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The console script: runs the command on argv (default sys.argv[1:])
    and returns its exit status."""
    bars = []
    try:
        run(sys.argv[1:] if argv is None else argv, sys.stderr, bars)
        return 0
    except BadInput as error:
        message, status = str(error), 2
    except KeyboardInterrupt:
        message, status = "interrupted; nothing was written", 130
    except MemoryError:
        message, status = "the mesh does not fit in memory", 2
    # The message begins a line of its own, after a bar cut short.
    for bar in bars:
        bar.break_line()
    sys.stderr.write("floodsum: %s\n" % message)
    return status
