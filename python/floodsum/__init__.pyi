"""floodsum: summed vertex area of the gated patch around every vertex.

The types of the package's functions and of Tile; their help text is the
functions' own (help(floodsum.patch_areas)), written once, in the package."""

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
    ...

class Tile:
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
) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...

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
    ...

def tile_sums(tile: Tile, *, threads: Optional[SupportsIndex] = None) -> npt.NDArray[np.float64]:
    ...

def stitch(tiles: Iterable[Tile], results: Iterable[npt.ArrayLike]) -> npt.NDArray[np.float64]:
    ...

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
    ...
