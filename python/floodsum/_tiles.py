"""Tiles: a mesh cut into spatial pieces that are computed apart, in other
processes or on other machines, and stitched into exactly the sums of one
patch_areas call on the whole mesh. The plan is made by the same C++ tiler
as floodsum_tiles in Octave; here every index counts from 0."""

from __future__ import annotations

import functools
from typing import Callable, Iterable, Iterator, List, Optional, SupportsFloat, SupportsIndex, Tuple

import numpy as np
import numpy.typing as npt

from floodsum import _floodsum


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

    __slots__ = ("vertex_ids", "seeds", "vertices", "triangles", "normals", "areas",
                 "dot_thresh", "max_dist")
    vertex_ids: npt.NDArray[np.int32]
    seeds: npt.NDArray[np.int32]
    vertices: np.ndarray
    triangles: np.ndarray
    normals: np.ndarray
    areas: np.ndarray
    dot_thresh: float
    max_dist: float

    def __init__(self, vertex_ids: npt.ArrayLike, seeds: npt.ArrayLike, vertices: npt.ArrayLike,
                 triangles: npt.ArrayLike, normals: npt.ArrayLike, areas: npt.ArrayLike,
                 dot_thresh: SupportsFloat, max_dist: SupportsFloat) -> None:
        self.vertex_ids = vertex_ids
        self.seeds = seeds
        self.vertices = vertices
        self.triangles = triangles
        self.normals = normals
        self.areas = areas
        self.dot_thresh = dot_thresh
        self.max_dist = max_dist

    def __reduce__(self) -> Tuple[type, tuple]:
        return Tile, tuple(getattr(self, name) for name in Tile.__slots__)

    def __repr__(self) -> str:
        def rows(value: object) -> str:
            shape = np.shape(value)
            return str(shape[0]) if shape else "?"

        return "floodsum.Tile(%s vertices, %s seeds, %s triangles)" % tuple(
            rows(getattr(self, name)) for name in ("vertex_ids", "seeds", "triangles"))


def _plan(function: str, vertices: npt.ArrayLike, triangles: npt.ArrayLike, normals: npt.ArrayLike,
          areas: npt.ArrayLike, dot_thresh: SupportsFloat, max_dist: SupportsFloat,
          count: Optional[SupportsIndex], threads: Optional[SupportsIndex]
          ) -> Tuple[bool, Iterator[Tile]]:
    """(whole, the tiles one at a time): the plan's tiles are made from the
    mesh as they are asked for, and each tile's part of the plan is freed
    once its tile is made. A whole plan yields one tile: the mesh itself."""
    whole, planned = _floodsum.plan_tiles(function, vertices, triangles, normals, areas,
                                          dot_thresh, max_dist, count, threads)
    # The checks passed, so numpy reads the arrays as the tiler read them.
    vertices, triangles, normals, areas = (np.asarray(a) for a in (vertices, triangles, normals,
                                                                    areas))
    dot_thresh, max_dist = float(dot_thresh), float(max_dist)

    def made() -> Iterator[Tile]:
        if whole:
            ids = np.arange(len(vertices), dtype=np.int32)
            yield Tile(ids, ids.copy(), vertices, triangles, normals, areas, dot_thresh, max_dist)
            return
        planned.reverse()
        while planned:
            ids, seeds, corners = planned.pop()
            yield Tile(ids, seeds, vertices[ids], corners, normals[ids], areas[ids], dot_thresh,
                       max_dist)

    return whole, made()


def tiles(vertices: npt.ArrayLike, triangles: npt.ArrayLike, normals: npt.ArrayLike,
          areas: npt.ArrayLike, dot_thresh: SupportsFloat, max_dist: SupportsFloat, *,
          tiles: Optional[SupportsIndex] = None, threads: Optional[SupportsIndex] = None
          ) -> List[Tile]:
    """Cut a mesh into tiles that floodsum.tile_sums computes apart.

    Takes patch_areas' six arguments (checked as patch_areas checks them)
    and returns a list of about `tiles` floodsum.Tile objects (default: one
    per 10^6 vertices, at least one), for shipping to processes or machines
    that hold no whole mesh. Each is self-contained and picklable; on any
    machine with floodsum, tile_sums(tile) returns the sums of the tile's
    seeds, and stitch(tiles, results) puts them together into exactly the
    result of patch_areas on the whole mesh, bit for bit.

    Why the bits are the same is written beside the gates, in
    patch/gates.hpp of floodsum's source.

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
    return list(_plan("tiles", vertices, triangles, normals, areas, dot_thresh, max_dist, tiles,
                      threads)[1])


def _checked_seeds(function: str, tile: object, what: str) -> Tuple[np.ndarray, np.ndarray]:
    """The tile's vertex_ids and seeds as arrays, or TypeError/ValueError
    naming `function` and `what` (the tile's name in the call)."""
    if not isinstance(tile, Tile):
        raise TypeError("%s: %s must be a floodsum.Tile, not %s" % (function, what,
                                                                    type(tile).__name__))
    checked = []
    for name in ("vertex_ids", "seeds"):
        a = np.asarray(getattr(tile, name))
        if a.ndim != 1 or a.dtype.kind not in "iu":
            raise ValueError("%s: %s.%s must be a one-dimensional integer array, not %s of "
                             "shape %s" % (function, what, name, a.dtype, a.shape))
        checked.append(a)
    ids, seeds = checked
    if seeds.size and (seeds.min() < 0 or seeds.max() >= ids.size):
        raise ValueError("%s: %s.seeds must be positions in its vertex_ids, 0 to %d"
                         % (function, what, ids.size - 1))
    return ids, seeds


def tile_sums(tile: Tile, *, threads: Optional[SupportsIndex] = None) -> npt.NDArray[np.float64]:
    """The sums of one tile's seeds: one patch_areas call on the tile that
    floods its seeds alone.

    Returns the (s,) float64 sums of tile.seeds, in their order, with the
    bits of those seeds' sums in patch_areas on the whole mesh. Needs only
    floodsum, not the mesh: this is the function a map sends with each tile
    to wherever the tile is computed. threads as in patch_areas.

    Raises TypeError when tile is not a floodsum.Tile, and ValueError when
    it was altered or truncated: seeds outside vertex_ids, arrays whose
    lengths do not match vertex_ids or each other, a triangle corner that
    names no vertex of the tile. The messages begin with "tile_sums: ".
    """
    ids, seeds = _checked_seeds("tile_sums", tile, "tile")
    rows = np.shape(tile.vertices)[:1]
    if rows and rows[0] != ids.size:
        raise ValueError("tile_sums: the tile holds %d vertex_ids but %d vertices"
                         % (ids.size, rows[0]))
    try:
        return _floodsum.patch_areas("tile_sums", tile.vertices, tile.triangles, tile.normals,
                                     tile.areas, tile.dot_thresh, tile.max_dist, threads, False, seeds)
    except IndexError:
        raise ValueError("tile_sums: a corner of the tile's triangles names no vertex of the "
                         "tile (corners count from 0 and must be below %d)" % ids.size) from None


def _stitch(function: str, tiles: Iterable[Tile], results: Iterable[npt.ArrayLike]
            ) -> npt.NDArray[np.float64]:
    tiles, results = list(tiles), list(results)
    if len(results) != len(tiles):
        raise ValueError("%s: the results must hold one array of sums per tile: %d tiles, %d "
                         "results" % (function, len(tiles), len(results)))
    seed_ids = [ids[seeds] for ids, seeds in
                (_checked_seeds(function, tile, "tiles[%d]" % k) for k, tile in enumerate(tiles))]
    n = sum(ids.size for ids in seed_ids)
    out = np.zeros(n)
    answered = np.zeros(n, dtype=np.intp)
    for k, (ids, result) in enumerate(zip(seed_ids, results)):
        sums = np.asarray(result)
        if sums.dtype != np.float64 or sums.shape != (ids.size,):
            raise ValueError("%s: results[%d] must be the float64 sums of tile %d's %d seeds, "
                             "not %s of shape %s" % (function, k, k, ids.size, sums.dtype,
                                                     sums.shape))
        if ids.size and (ids.min() < 0 or ids.max() >= n):
            raise ValueError("%s: tiles[%d] names seeds outside 0..%d" % (function, k, n - 1))
        out[ids] = sums
        np.add.at(answered, ids, 1)
    if n and not (answered == 1).all():
        raise ValueError("%s: the tiles' seeds do not cover 0..%d once each (vertex %d is "
                         "answered %d times)" % (function, n - 1, np.flatnonzero(answered != 1)[0],
                                                 answered[answered != 1][0]))
    return out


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
    return _stitch("stitch", tiles, results)


# What tiled_patch_areas takes as its map: map(fn, tiles) -> fn(tile) of each tile.
Map = Callable[[Callable[[Tile], npt.NDArray[np.float64]], List[Tile]], Iterable[npt.ArrayLike]]


def tiled_patch_areas(vertices: npt.ArrayLike, triangles: npt.ArrayLike, normals: npt.ArrayLike,
                      areas: npt.ArrayLike, dot_thresh: SupportsFloat, max_dist: SupportsFloat, *,
                      tiles: Optional[SupportsIndex] = None, map: Optional[Map] = None,
                      threads: Optional[SupportsIndex] = None) -> npt.NDArray[np.float64]:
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
                 lambda fn, ts: client.gather(client.map(fn, client.scatter(ts)))
                     (a dask.distributed Client; the tiles are scattered
                     to the workers, so that no task carries one)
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
    if map is not None and not callable(map):
        raise TypeError("tiled_patch_areas: map must be None or a callable map(fn, tiles), not %s"
                        % type(map).__name__)
    whole, made = _plan("tiled_patch_areas", vertices, triangles, normals, areas, dot_thresh,
                        max_dist, tiles, threads)
    if whole:
        return _floodsum.patch_areas("tiled_patch_areas", vertices, triangles, normals, areas,
                                     dot_thresh, max_dist, threads, False, None)
    fn = tile_sums if threads is None else functools.partial(tile_sums, threads=threads)
    if map is None:
        seeds_only, results = [], []
        for tile in made:
            results.append(fn(tile))
            seeds_only.append(Tile(tile.vertex_ids, tile.seeds, None, None, None, None, None, None))
        return _stitch("tiled_patch_areas", seeds_only, results)
    all_tiles = list(made)
    return _stitch("tiled_patch_areas", all_tiles, map(fn, all_tiles))
