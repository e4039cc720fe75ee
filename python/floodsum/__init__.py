"""floodsum: summed vertex area of the gated patch around every vertex.

The same function as floodsum in GNU Octave and MATLAB, in numpy's terms:
floodsum.patch_areas(vertices, triangles, normals, areas, dot_thresh,
max_dist) takes (N, 3) vertices and normals, (M, 3) zero-based triangles
and (N,) areas, and returns the (N,) float64 patch sums, with the same bits
as the Octave function. help(floodsum.patch_areas) has the full reference.

floodsum.vertex_normals_and_areas(vertices, triangles) gives the usual
normals and areas arguments: one unit normal and one area per vertex.

For meshes larger than one machine, floodsum.tiles cuts a mesh into
self-contained tiles that any process can compute (floodsum.tile_sums) and
floodsum.stitch puts their sums together into exactly patch_areas' result;
floodsum.tiled_patch_areas does all three over any map (the builtin, a
concurrent.futures executor's, a dask.distributed client's).

The functions are plain Python functions of this package (they pickle by
reference, so process pools and clusters can send them); the compiled
module floodsum._floodsum behind them is private.
"""

from __future__ import annotations

from typing import Callable, Optional, SupportsFloat, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt

from floodsum import _floodsum
from floodsum._tiles import Tile, stitch, tile_sums, tiled_patch_areas, tiles

__version__ = _floodsum.__version__

__all__ = ["patch_areas", "vertex_normals_and_areas", "tiles", "Tile", "tile_sums", "stitch", "tiled_patch_areas",
           "__version__"]


def patch_areas(vertices: npt.ArrayLike, triangles: npt.ArrayLike, normals: npt.ArrayLike,
                areas: npt.ArrayLike, dot_thresh: SupportsFloat, max_dist: SupportsFloat, *,
                threads: Optional[SupportsIndex] = None,
                progress: Union[bool, Callable[[float], object]] = False
                ) -> npt.NDArray[np.float64]:
    """Summed vertex area of the gated patch around every vertex.

    For every vertex s of a triangle mesh, patch_areas grows a patch outward
    from s over mesh edges, one ring of neighbours at a time. A neighbour w
    joins the patch when both of these hold, always compared with the seed s
    itself and not with the vertex through which w was reached:
      - its squared distance from s is not greater than max_dist**2, and
      - dot(normals[w], normals[s]) is greater than dot_thresh.
    A vertex that fails either test also blocks whatever lies only behind it.
    The seed always belongs to its own patch. Element s of the result is the
    sum of areas over the patch of s, added in breadth-first order, so every
    result is exactly reproducible: it has the bits of floodsum in Octave or
    MATLAB on the same mesh (there with one-based triangles, 3 x N matrices).

    Parameters (numpy arrays, or anything numpy.asarray turns into one)
      vertices    (N, 3) float64 or float32, one vertex position (x, y, z)
                  per row
      triangles   (M, 3) integer array (int8 to int64, uint8 to uint64), one
                  triangle per row, corners as zero-based vertex indices
                  (shape (0, 3) for none); read as it is, in its own dtype
      normals     (N, 3) float64 or float32, one normal per vertex, used as
                  given (normalise them yourself if you want dot_thresh to be
                  a cosine)
      areas       (N,) float64 or float32, one area per vertex
      dot_thresh  real number: neighbours need a normal dot product above it
                  (e.g. cos(radians(30)) admits normals within 30 degrees)
      max_dist    real number: neighbours must lie within this distance of
                  the seed (math.inf for no limit). Only its square is
                  used, so -1.2 acts as 1.2; NaN, like inf, admits every
                  distance
      threads     keyword only: None (the default) uses every CPU this
                  process may run on (len(os.sched_getaffinity(0)), which
                  follows taskset, cgroup cpusets and batch allocations);
                  an integer k >= 1 uses at most k of them. The result does
                  not depend on it.
      progress    keyword only: True prints the progress ("0%", "12.5%", ...)
                  on sys.stdout once every 1000 vertices, as floodsum does in
                  Octave; False (the default) prints nothing; a callable is
                  called with each percentage True would print (the float
                  12.5 for "12.5%"), in order, on the calling thread, and
                  once more with 100.0 when the call is done, to feed a
                  progress bar or a log.
    float32 values are used as the float64 values they convert to exactly, so
    the result has the bits of the same call on float64 copies of the arrays.
    Arrays that are C-contiguous, aligned and in native byte order are read in
    place; any other layout (a transposed or strided view, big-endian data) is
    copied once first. Do not change the arrays from another thread during the
    call.

    Returns
      numpy.ndarray of shape (N,), float64: the patch sum of every vertex

    The GIL is released while the patches are computed, so other Python
    threads keep running. Ctrl-C (SIGINT in the main thread) stops a call
    within a fraction of a second: its threads are joined, its memory freed,
    and KeyboardInterrupt is raised; an exception raised by any other signal
    handler, by sys.stdout.write while printing the progress, or by the
    progress callable (which is then called no more) ends the call the same
    way and propagates as it is.

    Raises (the messages of argument errors begin with "patch_areas: ")
      ValueError    an array of the wrong shape or dtype, normals or areas not
                    of one row or value per vertex, more than 2**31 - 1
                    vertices or triangles, threads below 1
      TypeError     dot_thresh or max_dist not a real number (a complex one
                    among them), threads not None or an integer, progress not
                    True, False or a callable, an argument missing or unknown
      OverflowError dot_thresh or max_dist beyond float64's range (10**400)
      IndexError    "invalid vector<T> subscript": a corner in triangles names
                    no vertex (below 0, or N or above)
      MemoryError   the mesh does not fit in memory
      KeyboardInterrupt  Ctrl-C was pressed during the call
      RuntimeError  any other failure inside floodsum (a fault of floodsum's
                    own: please report it)

    Example
      >>> import numpy as np, floodsum
      >>> vertices = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], float)
      >>> triangles = np.array([[0, 1, 2], [1, 3, 2]])
      >>> normals = np.tile([0.0, 0.0, 1.0], (4, 1))
      >>> areas = np.array([1.0, 2.0, 3.0, 4.0])
      >>> floodsum.patch_areas(vertices, triangles, normals, areas, np.cos(np.radians(30)), 1.2)
      array([6., 7., 8., 9.])

    MIT License (see the file COPYING); the version is floodsum.__version__.
    """
    return _floodsum.patch_areas("patch_areas", vertices, triangles, normals, areas, dot_thresh,
                                 max_dist, threads, progress, None)


def vertex_normals_and_areas(vertices: npt.ArrayLike, triangles: npt.ArrayLike, *,
                             threads: Optional[SupportsIndex] = None
                             ) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """Unit normal and area of every vertex of a triangle mesh.

    The usual normals and areas arguments of patch_areas, with the bits of
    floodsum_vertex_normals_and_areas in Octave and MATLAB on the same mesh.
    Each triangle (a, b, c) has the face vector cross(b - a, c - a), whose
    length is twice its area. A vertex's normal is the sum of the face
    vectors of its triangles made unit length, so larger triangles weigh
    more; where that sum is zero (an isolated vertex, faces that cancel) the
    normal stays zero. A vertex's area is a third of the area of every
    triangle it is a corner of, so the areas add up to the surface's. A
    triangle naming a vertex at two corners counts twice there.

    The sums are added in a fixed order, so the result has the same bits
    whatever the threads: for each vertex, first the triangles naming it at
    their first corner, then at their second, then at their third, each of
    these in ascending triangle order.

    Parameters (numpy arrays, or anything numpy.asarray turns into one)
      vertices    (N, 3) float64 or float32, one vertex position (x, y, z)
                  per row; float32 values are used as the float64 values
                  they convert to exactly
      triangles   (M, 3) integer array (int8 to int64, uint8 to uint64), one
                  triangle per row, corners as zero-based vertex indices
                  (shape (0, 3) for none); read as it is, in its own dtype
      threads     keyword only: None (the default) uses every CPU this
                  process may run on; an integer k >= 1 uses at most k of
                  them. The result does not depend on it.

    Returns
      (normals, areas): numpy.ndarray of shape (N, 3) and of shape (N,),
      both float64

    The GIL is released while they are computed; Ctrl-C stops a call as it
    stops patch_areas (KeyboardInterrupt).

    Raises (the messages of argument errors begin with
    "vertex_normals_and_areas: ")
      ValueError    an array of the wrong shape or dtype, more than
                    2**31 - 1 vertices or triangles, threads below 1
      TypeError     threads not None or an integer, an argument missing or
                    unknown
      and, as patch_areas raises them, IndexError for a corner in triangles
      that names no vertex, MemoryError, KeyboardInterrupt and RuntimeError

    Example
      >>> import numpy as np, floodsum
      >>> vertices = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], float)
      >>> triangles = np.array([[0, 1, 2], [1, 3, 2]])
      >>> normals, areas = floodsum.vertex_normals_and_areas(vertices, triangles)
      >>> normals[0], areas
      (array([0., 0., 1.]), array([0.16666667, 0.33333333, 0.33333333, 0.16666667]))
    """
    return _floodsum.vertex_normals_and_areas("vertex_normals_and_areas", vertices, triangles,
                                              threads)
