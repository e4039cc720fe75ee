"""The command line: patch areas of a mesh file, into a file.

    floodsum MESH --dot-thresh X (--max-dist Y | --max-dist-edges E)
             [--threads K] -o OUT

(or python -m floodsum ...). Bad input ends it with one line on stderr and
exit status 2, Ctrl-C with status 130; either way no output file is left.
"""

import argparse
import contextlib
import io
import math
import os
import sys
import tempfile
import time
import warnings

import numpy as np

import floodsum

DESCRIPTION = """\
Computes floodsum's patch area of every vertex of a mesh file and writes
them to OUT. MESH is an OFF file (read by floodsum itself) or any file meshio
reads (PLY, OBJ, STL, VTK, VTU, ...; meshio is an optional dependency: pip
install floodsum[mesh], or Debian's python3-meshio). Faces of more than three
corners are split into fans (corner 0 with each following pair); other cells
are left out. Vertex normals and areas come from
floodsum.vertex_normals_and_areas.

OUT is chosen by its extension: .npy (the float64 array), .csv or .txt (one
value a line, at full precision), or one of the mesh formats .ply, .vtu, .vtk,
.tec or .dat (Tecplot), written by meshio: the mesh as triangles with the
float64 point data "patch_area", ready for ParaView or MeshLab. A summary
goes to stderr, and a progress bar while it works when stderr is a terminal.
Exit status: 0 done, 2 bad input (one line on stderr), 130 interrupted; no
output file is left unless it is done."""

TEXT_EXTENSIONS = (".csv", ".txt")
# The mesh formats written, by extension: those of meshio's that keep the
# float64 point data patch_area and read back with its bits, in one file
# written by meshio alone. Left out: formats that drop point data (OFF, STL,
# OBJ, WKT, ...) or round it, formats meshio cannot read back (SVG, CGNS),
# XDMF (its HDF5 file beside it would be named after the temporary file),
# and those that need h5py or netCDF4 (Exodus, H5M, HMF, MED).
MESH_OUTPUTS = {".ply": "ply", ".vtu": "vtu", ".vtk": "vtk", ".tec": "tecplot", ".dat": "tecplot"}
OUTPUTS = ".npy, .csv, .txt, or a mesh format that keeps the point data: .ply, .vtu, .vtk, .tec, .dat"


class BadInput(Exception):
    """Input the command cannot use: reported as one line, exit status 2."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise BadInput(message)


def parse_arguments(argv):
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
    return parser.parse_args(argv)


def real(at_least=None, above=None, finite=False):
    """A parser of one number: not NaN, and within the bounds given."""
    def parse(text):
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


def count(text):
    """A parser of a whole number of at least 1."""
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError("must be a whole number of at least 1, not %r" % text)
    return value


def import_meshio(why):
    try:
        import meshio
    except ImportError:
        raise BadInput("%s needs meshio, which is not installed (pip install floodsum[mesh], "
                       "or Debian's python3-meshio)" % why) from None
    return meshio


def output_kind(path):
    """'npy', 'text' or the meshio format that writes `path`; BadInput if none."""
    lower = path.lower()
    if lower.endswith(".npy"):
        return "npy"
    if lower.endswith(TEXT_EXTENSIONS):
        return "text"
    for extension, kind in MESH_OUTPUTS.items():
        if lower.endswith(extension):
            import_meshio("writing %s" % path)
            return kind
    known = meshio_extension(lower)
    if known:
        raise BadInput("%s: floodsum does not write %s files (use %s)" % (path, known, OUTPUTS))
    raise BadInput("%s: unknown output extension (use %s)" % (path, OUTPUTS))


def meshio_extension(lower):
    """The longest extension meshio knows that ends `lower`, or None (also
    when meshio is not installed)."""
    try:
        import meshio
    except ImportError:
        return None
    known = [e for e in meshio.extension_to_filetypes if lower.endswith(e)]
    return max(known, key=len) if known else None


def fans(faces):
    """(M, 3) triangles from faces of k >= 3 corners each, face after face:
    corner 0 with each following pair. Faces of fewer corners give none."""
    faces = np.asarray(faces, dtype=np.int64)
    if faces.ndim != 2 or faces.shape[1] < 3:
        return np.zeros((0, 3), np.int64)
    k = faces.shape[1]
    return np.stack([faces[:, [0, i, i + 1]] for i in range(1, k - 1)], axis=1).reshape(-1, 3)


def read_off(path):
    """(points (N, 3) float64, triangles (M, 3) int64) of an OFF file, faces
    split into fans; BadInput for a file that is not a whole OFF file."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode("ascii")
    except UnicodeDecodeError:
        raise BadInput("%s: not an OFF file (it is not ASCII text)" % path) from None
    except OSError as error:
        raise BadInput(cannot_read(path, error)) from None
    # The words after comments are cut off, each with the number of its line:
    # a face ends its line, and what follows its corners there (a colour) is
    # not read.
    lines = [line.split("#", 1)[0].split() for line in text.splitlines()]
    words = [word for line in lines for word in line]
    line_of = [number for number, line in enumerate(lines) for _ in line]
    if not words or words[0] != "OFF":
        raise BadInput("%s: not an OFF file (it does not begin with OFF)" % path)
    at = 1

    def take(k, what):
        nonlocal at
        if at + k > len(words):
            raise BadInput("%s: the file ends early, in the %s" % (path, what))
        at += k
        return words[at - k:at]

    def skip_rest_of_line():
        nonlocal at
        while at < len(words) and line_of[at] == line_of[at - 1]:
            at += 1

    def whole(word, what):
        if not word.isdigit():
            raise BadInput("%s: bad %s %r" % (path, what, word))
        return int(word)

    n, m = (whole(word, "count") for word in take(2, "counts"))
    take(1, "counts")
    try:
        points = np.array(take(3 * n, "vertices"), dtype=np.float64).reshape(n, 3)
    except ValueError:
        raise BadInput("%s: a vertex coordinate is not a number" % path) from None
    triangles = []
    for _ in range(m):
        k = whole(take(1, "faces")[0], "corner count")
        corners = [whole(word, "corner") for word in take(k, "faces")]
        skip_rest_of_line()
        triangles += [(corners[0], corners[i], corners[i + 1]) for i in range(1, k - 1)]
    return points, np.array(triangles, dtype=np.int64).reshape(-1, 3)


def check_ply_header(path):
    """BadInput unless a PLY file's header ends within its first 64 KiB (a
    PLY file cut short in its header would keep meshio's reader waiting)."""
    try:
        with open(path, "rb") as f:
            header = f.read(1 << 16)
    except OSError as error:
        raise BadInput(cannot_read(path, error)) from None
    if b"end_header" not in header:
        raise BadInput("%s: not a whole PLY file (its header does not end)" % path)


def cannot_read(path, error):
    """The message of an OSError met while reading the mesh file."""
    return "%s: cannot read it (%s)" % (path, error.strerror or error)


def read_with_meshio(path):
    meshio = import_meshio("reading %s" % path)
    if path.lower().endswith(".ply"):
        check_ply_header(path)
    # meshio prints some of its complaints and ends some with SystemExit:
    # both become the one line of a BadInput.
    said = io.StringIO()
    try:
        with warnings.catch_warnings(), contextlib.redirect_stdout(said), \
                contextlib.redirect_stderr(said):
            warnings.simplefilter("ignore")
            mesh = meshio.read(path)
    except (KeyboardInterrupt, MemoryError):
        raise
    except BaseException as error:
        reason = [line.strip() for line in (str(error) + "\n" + said.getvalue()).splitlines()
                  if line.strip() and not line.strip().isdigit()]
        raise BadInput("%s: cannot read it as a mesh (%s)" % (
            path, reason[0] if reason else type(error).__name__)) from None
    points = np.asarray(mesh.points, dtype=np.float64)
    if points.ndim != 2 or points.shape[1] not in (2, 3):
        raise BadInput("%s: its points are not 2- or 3-dimensional" % path)
    if points.shape[1] == 2:
        points = np.column_stack([points, np.zeros(len(points))])
    blocks = [fans(block.data) for block in mesh.cells
              if block.type in ("triangle", "quad") or block.type.startswith("polygon")]
    triangles = np.concatenate(blocks) if blocks else np.zeros((0, 3), np.int64)
    return points, triangles


def read_mesh(path):
    """(points (N, 3) float64, triangles (M, 3) int64) of the mesh file at
    `path`, faces split into fans; BadInput for anything the patch areas
    cannot be computed on."""
    if not os.path.isfile(path):
        raise BadInput("%s: no such file" % path)
    points, triangles = read_off(path) if path.lower().endswith(".off") else read_with_meshio(path)
    if len(points) == 0:
        raise BadInput("%s: the mesh has no vertices" % path)
    if len(triangles) == 0:
        raise BadInput("%s: the mesh has no triangles (nor polygons)" % path)
    if triangles.min() < 0 or triangles.max() >= len(points):
        raise BadInput("%s: a face names vertex %d, but there are only %d vertices (numbered from 0)" % (
            path, triangles.max() if triangles.max() >= len(points) else triangles.min(), len(points)))
    return points, triangles


def mean_edge_length(points, triangles):
    """The mean length of the mesh's edges, each counted once."""
    edges = np.sort(np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]],
                                    triangles[:, [2, 0]]]), axis=1)
    edges = np.unique(edges, axis=0)
    return float(np.linalg.norm(points[edges[:, 0]] - points[edges[:, 1]], axis=1).mean())


class ProgressBar:
    """A bar on stderr, redrawn in place as the percentages come."""

    def __init__(self, stream):
        self.stream = stream
        self.shown = -1

    def __call__(self, percent):
        step = int(percent // 2)
        if step != self.shown:
            self.shown = step
            self.stream.write("\r[%-50s] %3d%%" % ("#" * step, int(percent)))
            self.stream.flush()

    def close(self):
        if self.shown >= 0:
            self.stream.write("\r[%s] 100%%\n" % ("#" * 50))
            self.stream.flush()


def current_umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def write_output(path, kind, points, triangles, patch_areas):
    """Writes the result to a temporary file beside `path` and renames it to
    `path` once it is whole; the temporary file is removed if anything
    (Ctrl-C among them) stops the writing."""
    directory = os.path.dirname(os.path.abspath(path))
    # The temporary name holds the start of `path`'s, short enough that the
    # random part and ".part" still fit in a file name (255 bytes).
    name = os.path.basename(path)
    while len(os.fsencode(name)) > 200:
        name = name[:-1]
    try:
        handle, temporary = tempfile.mkstemp(prefix="." + name + ".", suffix=".part", dir=directory)
    except OSError as error:
        raise BadInput("%s: cannot write there (%s)" % (path, error.strerror or error)) from None
    try:
        with os.fdopen(handle, "wb") as f:
            if kind == "npy":
                np.save(f, patch_areas)
            elif kind == "text":
                f.write("".join(repr(value) + "\n" for value in patch_areas.tolist()).encode("ascii"))
        if kind not in ("npy", "text"):
            meshio = import_meshio("writing %s" % path)
            mesh = meshio.Mesh(points, [("triangle", triangles.astype(np.int32))],
                               point_data={"patch_area": patch_areas})
            with warnings.catch_warnings(), contextlib.redirect_stdout(io.StringIO()):
                warnings.simplefilter("ignore")
                meshio.write(temporary, mesh, file_format=kind)
        os.chmod(temporary, 0o666 & ~current_umask())
        os.replace(temporary, path)
    except BaseException as error:
        try:
            os.remove(temporary)
        except OSError:
            pass
        if isinstance(error, OSError):
            raise BadInput("%s: cannot write it (%s)" % (path, error.strerror or error)) from None
        raise


def run(argv, stderr):
    options = parse_arguments(argv)
    kind = output_kind(options.output)
    points, triangles = read_mesh(options.mesh)
    normals, areas = floodsum.vertex_normals_and_areas(points, triangles, threads=options.threads)
    if options.max_dist is not None:
        max_dist = options.max_dist
    else:
        max_dist = options.max_dist_edges * mean_edge_length(points, triangles)
    bar = ProgressBar(stderr) if stderr.isatty() else None
    start = time.perf_counter()
    patch_areas = floodsum.patch_areas(points, triangles, normals, areas, options.dot_thresh,
                                       max_dist, threads=options.threads, progress=bar or False)
    seconds = time.perf_counter() - start
    if bar is not None:
        bar.close()
    write_output(options.output, kind, points, triangles, patch_areas)
    stderr.write("%s: %d vertices, %d triangles, %.3f s (dot_thresh %.6g, max_dist %.6g)\n" % (
        options.mesh, len(points), len(triangles), seconds, options.dot_thresh, max_dist))
    stderr.write("patch area: min %.6g, median %.6g, max %.6g; written to %s\n" % (
        np.min(patch_areas), np.median(patch_areas), np.max(patch_areas), options.output))


def main(argv=None):
    """The console script: runs the command on argv (default sys.argv[1:])
    and returns its exit status."""
    try:
        run(sys.argv[1:] if argv is None else argv, sys.stderr)
    except BadInput as error:
        sys.stderr.write("floodsum: %s\n" % error)
        return 2
    except KeyboardInterrupt:
        sys.stderr.write("\nfloodsum: interrupted; nothing was written\n")
        return 130
    except MemoryError:
        sys.stderr.write("floodsum: the mesh does not fit in memory\n")
        return 2
    return 0
