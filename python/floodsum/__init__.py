"""floodsum: summed vertex area of the gated patch around every vertex.

The same function as floodsum in GNU Octave and MATLAB, in numpy's terms:
floodsum.patch_areas(vertices, triangles, normals, areas, dot_thresh,
max_dist) takes (N, 3) vertices and normals, (M, 3) zero-based triangles
and (N,) areas, and returns the (N,) float64 patch sums, with the same bits
as the Octave function. help(floodsum.patch_areas) has the full reference.
"""

from floodsum._floodsum import __version__, patch_areas

__all__ = ["patch_areas", "__version__"]
