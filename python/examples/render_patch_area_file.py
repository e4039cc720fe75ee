"""Picture of a mesh file the command line wrote, coloured by patch area.

    python3 render_patch_area_file.py MESH_FILE PNG_FILE

Reads MESH_FILE (a .ply, .vtu, .vtk, ... that `floodsum ... -o MESH_FILE`
wrote, with its point data "patch_area") with meshio and draws it off-screen
with matplotlib, looking down the z axis as the bunny's scan is oriented,
each triangle coloured by the mean patch area of its corners.
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import meshio  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.collections import PolyCollection  # noqa: E402


def main(argv):
    mesh = meshio.read(argv[1])
    points = mesh.points
    triangles = np.concatenate([block.data for block in mesh.cells if block.type == "triangle"])
    values = np.asarray(mesh.point_data["patch_area"], dtype=np.float64)
    # Back to front, so that the nearer surface hides the farther one.
    order = np.argsort(points[triangles, 2].mean(axis=1))
    faces = PolyCollection(points[triangles[order]][:, :, :2], array=values[triangles[order]].mean(axis=1),
                           cmap="viridis", edgecolors="face", linewidths=0.2)
    figure, axes = plt.subplots(figsize=(8, 6.4), dpi=100)
    axes.add_collection(faces)
    axes.autoscale_view()
    axes.set_aspect("equal")
    axes.axis("off")
    figure.colorbar(faces, ax=axes, label="patch_area")
    axes.set_title("%s, coloured by its point data patch_area" % argv[1].split("/")[-1])
    figure.savefig(argv[2], bbox_inches="tight")
    print("wrote %s" % argv[2])


if __name__ == "__main__":
    main(sys.argv)
