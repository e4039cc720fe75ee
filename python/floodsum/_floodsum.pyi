"""The compiled core of floodsum (private): the package's functions call it,
passing every argument on positionally. `function` is the public function
called, whose name the argument errors begin with; the checks and errors
are those the public functions document."""

from typing import Callable, List, Optional, SupportsFloat, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt

Progress = Union[bool, Callable[[float], object]]
Int32Array = npt.NDArray[np.int32]

__version__: str

# The sums of every vertex, or with seeds (zero-based) of those alone.
def patch_areas(function: str, vertices: npt.ArrayLike, triangles: npt.ArrayLike,
                normals: npt.ArrayLike, areas: npt.ArrayLike, dot_thresh: SupportsFloat,
                max_dist: SupportsFloat, threads: Optional[SupportsIndex], progress: Progress,
                seeds: Optional[npt.ArrayLike], /) -> npt.NDArray[np.float64]: ...

def vertex_normals_and_areas(function: str, vertices: npt.ArrayLike, triangles: npt.ArrayLike,
                             threads: Optional[SupportsIndex], /
                             ) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...

# (mean, edges with two finite ends, edges)
def mean_edge_length(function: str, vertices: npt.ArrayLike, triangles: npt.ArrayLike,
                     threads: Optional[SupportsIndex], /) -> Tuple[float, int, int]: ...

# (whole, [(vertex_ids, seeds, triangles), ...]), zero-based; tiles None
# asks for tiles of at most about 10^6 vertices.
def plan_tiles(function: str, vertices: npt.ArrayLike, triangles: npt.ArrayLike,
               normals: npt.ArrayLike, areas: npt.ArrayLike, dot_thresh: SupportsFloat,
               max_dist: SupportsFloat, tiles: Optional[SupportsIndex],
               threads: Optional[SupportsIndex], /
               ) -> Tuple[bool, List[Tuple[Int32Array, Int32Array, Int32Array]]]: ...

# (vertices (N, 3), triangles (M, 3) zero-based) of the PLY, OFF, OBJ or
# STL file at path (os.fsencode's bytes); progress in percent of the file.
def read_mesh(path: bytes, progress: Progress, /
              ) -> Tuple[npt.NDArray[np.float64], Int32Array]: ...

# Whether read_mesh reads a file of that name.
def reads(name: str, /) -> bool: ...

# floodsum.dask's plan. Its checks of patch_areas' arguments, made on
# stand-ins of the arrays' shapes and dtypes: (dot_thresh, max_dist).
def check_mesh_arguments(function: str, vertices: npt.ArrayLike, triangles: npt.ArrayLike,
                         normals: npt.ArrayLike, areas: npt.ArrayLike, dot_thresh: SupportsFloat,
                         max_dist: SupportsFloat, /) -> Tuple[float, float]: ...

# Raises patch_areas' IndexError of a corner naming none of n vertices.
def raise_bad_corner(n: int, /) -> None: ...

# A grid of cells: (lo x, y, z, cell, per_cell, count x, y, z).
Grid = Tuple[float, float, float, float, float, int, int, int]

# None when the plan is whole, else the grid of the seeds over [lo, hi].
def tile_grid(lo: List[float], hi: List[float], non_finite: int, n: int, wanted: int,
              max_dist: float, /) -> Optional[Grid]: ...

# (7,): the box of the finite positions (k, 3), lo then hi, and the count of
# the others.
def position_extent(positions: npt.ArrayLike, /) -> npt.NDArray[np.float64]: ...

# The cell of each finite position (k, 3), -1 for the others.
def cells_of(positions: npt.ArrayLike, grid: Grid, /) -> Int32Array: ...

# (the block of every cell, -1 for none; the number of blocks).
def split_cells(grid: Grid, counts: npt.ArrayLike, wanted: int, /) -> Tuple[Int32Array, int]: ...

# (rows, tiles), by tile: each position (k, 3) paired with every tile box
# (T, 6) that takes it in.
def halo_tiles(positions: npt.ArrayLike, boxes: npt.ArrayLike, max_dist: float, /
               ) -> Tuple[Int32Array, Int32Array]: ...

# The (blocks, 6) boxes of each block's finite positions: lo, then hi.
def block_boxes(positions: npt.ArrayLike, grid: Grid, block_of_cell: npt.ArrayLike, blocks: int, /
                ) -> npt.NDArray[np.float64]: ...

# (tiles, triangles): each triangle once for every tile of its corners in a
# chunk, by tile.
def triangles_to_tiles(rows: npt.ArrayLike, tiles: npt.ArrayLike, n: int, first: int,
                       corners: npt.ArrayLike, /) -> Tuple[Int32Array, Int32Array]: ...

# (vertex_ids, received_at, corners): a tile laid out from its rows, each
# triangle once.
def lay_out_tile(vertex_ids: npt.ArrayLike, triangle_ids: npt.ArrayLike, corners: npt.ArrayLike, /
                 ) -> Tuple[Int32Array, Int32Array, Int32Array]: ...

# Whether some seed's gates admit each position.
def admitted_by_some_seed(seed_positions: npt.ArrayLike, seed_normals: npt.ArrayLike,
                          positions: npt.ArrayLike, normals: npt.ArrayLike, dot_thresh: float,
                          max_dist: float, /) -> npt.NDArray[np.bool_]: ...
