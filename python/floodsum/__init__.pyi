"""floodsum: summed vertex area of the gated patch around every vertex."""

from typing import Callable, Iterable, List, Optional, SupportsFloat, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

def patch_areas(
    vertices: npt.ArrayLike,
    triangles: npt.ArrayLike,
    normals: npt.ArrayLike,
    areas: npt.ArrayLike,
    dot_thresh: SupportsFloat,
    max_dist: SupportsFloat,
    *,
    threads: Optional[SupportsIndex] = None,
    progress: Union[bool, Callable[[float], object]] = False,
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
                  the seed (math.inf for no limit)
      threads     keyword only: None (the default) uses every CPU this
                  process may run on (len(os.sched_getaffinity(0)), which
                  follows taskset, cgroup cpusets and batch allocations);
                  an integer k >= 1 uses at most k of them. The result does
                  not depend on it.
      progress    keyword only: True prints the progress ("0%", "12.5%", ...)
                  on sys.stdout once every 1000 vertices, as floodsum does in
                  Octave; False (the default) prints nothing; a callable is
                  called with each percentage True would print (the float
                  12.5 for "12.5%"), in order, on the calling thread, to
                  feed a progress bar or a log.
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
      TypeError     dot_thresh or max_dist not a real number, threads not None
                    or an integer, progress not True, False or a callable, an
                    argument missing or unknown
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

class Tile:
    """One tile of floodsum.tiles: a self-contained piece of a mesh.

    A process that has only the tile (it pickles) computes its seeds' sums
    with floodsum.tile_sums(tile); floodsum.stitch puts those of all tiles
    together. Attributes:
      vertex_ids  (k,) int32: the mesh vertices the tile holds, ascending
                  (tile vertex i is mesh vertex vertex_ids[i])
      seeds       (s,) int32: positions in vertex_ids of the vertices whose
                  sums the tile answers for, ascending; the seeds of all
                  tiles of a plan together are 0..N-1, each once
      vertices    (k, 3) their positions (vertices[vertex_ids] of the mesh)
      triangles   (t, 3) every triangle of the mesh that touches a vertex
                  the tile can admit, in the mesh's order, with corners as
                  positions in vertex_ids (int32)
      normals     (k, 3) normals[vertex_ids] of the mesh
      areas       (k,) areas[vertex_ids] of the mesh
      dot_thresh, max_dist  the gates, as floats
    The arrays keep the mesh's dtypes (float32 stays float32). stitch reads
    only vertex_ids and seeds.
    """

    vertex_ids: npt.NDArray[np.int32]
    seeds: npt.NDArray[np.int32]
    vertices: np.ndarray
    triangles: np.ndarray
    normals: np.ndarray
    areas: np.ndarray
    dot_thresh: float
    max_dist: float
    def __init__(
        self,
        vertex_ids: npt.ArrayLike,
        seeds: npt.ArrayLike,
        vertices: npt.ArrayLike,
        triangles: npt.ArrayLike,
        normals: npt.ArrayLike,
        areas: npt.ArrayLike,
        dot_thresh: SupportsFloat,
        max_dist: SupportsFloat,
    ) -> None: ...

def vertex_normals_and_areas(
    vertices: npt.ArrayLike,
    triangles: npt.ArrayLike,
    *,
    threads: Optional[SupportsIndex] = None,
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
      >>> normals, areas = floodsum.vertex_normals_and_areas(vertices, triangles)
      >>> normals[0], areas
      (array([0., 0., 1.]), array([0.16666667, 0.33333333, 0.33333333, 0.16666667]))
    """


def tiles(
    vertices: npt.ArrayLike,
    triangles: npt.ArrayLike,
    normals: npt.ArrayLike,
    areas: npt.ArrayLike,
    dot_thresh: SupportsFloat,
    max_dist: SupportsFloat,
    *,
    tiles: Optional[SupportsIndex] = None,
    threads: Optional[SupportsIndex] = None,
) -> List[Tile]:
    """Cut a mesh into tiles that floodsum.tile_sums computes apart.

    Takes patch_areas' six arguments (checked as patch_areas checks them)
    and returns a list of about `tiles` floodsum.Tile objects (default: one
    per 10^6 vertices, at least one), for shipping to processes or machines
    that hold no whole mesh. Each is self-contained and picklable; on any
    machine with floodsum, tile_sums(tile) returns the sums of the tile's
    seeds, and stitch(tiles, results) puts them together into exactly the
    result of patch_areas on the whole mesh, bit for bit.

    Why the bits are the same: a tile owns the seeds in a box and holds
    every vertex that is joined to one of them by neighbours that each pass
    the distance gate, as computed in doubles, against the point of the box
    nearest to it. Rounding is monotone, so that computation never comes out
    larger than the one the flood makes for any seed in the box: nothing a
    seed's patch can reach is left out, NaN positions included (they pass
    the gate, so chains of them are followed however far they lead). Seeds
    with a coordinate that is not finite have a tile of their own, holding
    their patches. Every vertex a tile can admit comes with all its
    triangles, in the mesh's vertex order, so every patch is walked and
    added up in the same order.

    When one tile would hold the whole mesh (tiles=1, max_dist inf or NaN
    or larger than the mesh), the list holds one tile: the arrays as given,
    vertex_ids and seeds 0..N-1.

    Keyword arguments
      tiles    None or an integer k >= 1: about how many tiles
      threads  None or an integer k >= 1: the threads that make the plan
               (as in patch_areas)

    Raises what patch_areas raises for the six arguments (IndexError for a
    corner that names no vertex), and ValueError or TypeError for tiles as
    for threads; the messages of argument errors begin with "tiles: ".
    """

def tile_sums(tile: Tile, *, threads: Optional[SupportsIndex] = None) -> npt.NDArray[np.float64]:
    """The sums of one tile's seeds: one patch_areas call on the tile.

    Returns the (s,) float64 sums of tile.seeds, in their order, with the
    bits of those seeds' sums in patch_areas on the whole mesh. Needs only
    floodsum, not the mesh: this is the function a map sends with each tile
    to wherever the tile is computed. threads as in patch_areas.

    Raises TypeError when tile is not a floodsum.Tile, and ValueError when
    it was altered or truncated: seeds outside vertex_ids, arrays whose
    lengths do not match vertex_ids or each other, a triangle corner that
    names no vertex of the tile. The messages begin with "tile_sums: ".
    """

def stitch(tiles: Iterable[Tile], results: Iterable[npt.ArrayLike]) -> npt.NDArray[np.float64]:
    """Put the sums of separately computed tiles together.

    tiles is the list of floodsum.tiles (only each tile's vertex_ids and
    seeds are read), results the list of their tile_sums, in the same
    order. Returns the (N,) float64 sums of the whole mesh, N being the
    number of seeds of all tiles: results[k] lands at
    tiles[k].vertex_ids[tiles[k].seeds].

    Raises ValueError when the results do not fit the tiles (a count,
    length or dtype other than tile_sums gives) or the seeds do not cover
    0..N-1 once each, TypeError for a tile that is not a floodsum.Tile.
    The messages begin with "stitch: ".
    """

def tiled_patch_areas(
    vertices: npt.ArrayLike,
    triangles: npt.ArrayLike,
    normals: npt.ArrayLike,
    areas: npt.ArrayLike,
    dot_thresh: SupportsFloat,
    max_dist: SupportsFloat,
    *,
    tiles: Optional[SupportsIndex] = None,
    map: Optional[Callable[[Callable[[Tile], npt.NDArray[np.float64]], List[Tile]], Iterable[npt.ArrayLike]]] = None,
    threads: Optional[SupportsIndex] = None,
) -> npt.NDArray[np.float64]:
    """patch_areas computed on spatial tiles: the same bits, in bounded
    memory or on many processes.

    Takes patch_areas' six arguments and returns exactly the bits of
    patch_areas on them, failing the same way for bad ones. The mesh is cut
    into about `tiles` tiles (see floodsum.tiles), tile_sums is mapped over
    them, and stitch puts the results together.

    Keyword arguments
      tiles    None (one tile per 10^6 vertices) or an integer k >= 1:
               about how many tiles
      map      where the tiles are computed: any callable with the builtin
               map's signature, map(fn, tiles), that returns fn(tile) of
               every tile in order. None (the default) computes one tile
               after another in this process, holding one tile at a time.
               Examples:
                 concurrent.futures.ProcessPoolExecutor(4).map
                 lambda fn, ts: client.gather(client.map(fn, ts))
                     (a dask.distributed Client)
      threads  None or an integer k >= 1: the threads of the plan and of
               every tile's call (None: each process uses every CPU it may
               run on; with several processes on one machine, give each
               its share)
    When one tile would hold the whole mesh (tiles=1, max_dist inf or NaN
    or larger than the mesh), one plain patch_areas call is made in this
    process, whatever the map.

    Raises what patch_areas raises for the six arguments, ValueError or
    TypeError for tiles as for threads, TypeError for a map that is not
    callable, ValueError when the map's results do not fit the tiles, and
    whatever the map raises. Messages of argument errors begin with
    "tiled_patch_areas: ".
    """
