"""Times floodsum.dask.patch_areas on a mesh stored as zarr against one
in-core floodsum.patch_areas call on the same values, in one run, and checks
that the two have the same bits. Run by hand (not in CI):

    /usr/bin/python3 bench/dask_timing.py WORK_DIR [N] [TILES] [rows|renumbered]

N (default 10^7) vertices of a noisy grid numbered row by row, as a scan's
rows come, or renumbered at random (spacing 1, jitter 0.3, about 2N
triangles), patches of about 30
vertices (dot_thresh -2, max_dist sqrt(30/pi)); chunks of 10^6 rows. Each
step runs in a process of its own: the store is written chunk by chunk, the
in-core call reads the whole store and runs on every CPU, and the dask
client starts a LocalCluster of 4 worker processes (one task at a time, 512
MB each, tile_sums on 4 threads) and never holds the mesh. Prints the
ratio of the dask call (plan and compute, written to a zarr store) to the
in-core call (read and call), where the workers' time goes, the bytes sent
between workers, the client's peak memory, and whether a worker was
restarted.
"""

import json
import math
import os
import resource
import subprocess
import sys
import time

import numpy as np

CHUNK = 10**6
DOT_THRESH, MAX_DIST = -2.0, math.sqrt(30.0 / math.pi)


def shape_of(n):
    rows = int(math.sqrt(n / 1.6))
    return rows, n // rows


def generate(work, n, order):
    import zarr
    rows, cols = shape_of(n)
    n = rows * cols
    cells = (rows - 1) * (cols - 1)
    store = {name: zarr.open(os.path.join(work, name), mode="w", shape=shape, chunks=chunks, dtype=dtype)
             for name, shape, chunks, dtype in [("vertices", (n, 3), (CHUNK, 3), np.float64),
                                                ("normals", (n, 3), (CHUNK, 3), np.float64),
                                                ("areas", (n,), (CHUNK,), np.float64),
                                                ("triangles", (2 * cells, 3), (CHUNK, 3), np.int32)]}
    # Renumbered: vertex k of the grid is vertex new_of_old[k] of the store,
    # and the arrays are made whole first (this process is not the one timed).
    new_of_old = np.random.default_rng(41).permutation(n).astype(np.int32) if order == "renumbered" else None
    whole = {name: np.empty(store[name].shape, store[name].dtype) for name in ("vertices", "normals", "areas")}
    for j, first in enumerate(range(0, n, CHUNK)):
        rng = np.random.default_rng([41, j])
        k = np.arange(first, min(first + CHUNK, n))
        at = k if new_of_old is None else new_of_old[k]
        whole["vertices"][at] = np.stack(
            [k % cols + rng.uniform(-0.3, 0.3, len(k)), k // cols + rng.uniform(-0.3, 0.3, len(k)),
             rng.uniform(-0.2, 0.2, len(k))], axis=1)
        tilt = rng.uniform(-0.3, 0.3, (len(k), 2))
        length = np.sqrt(tilt[:, 0] * tilt[:, 0] + tilt[:, 1] * tilt[:, 1] + 1.0)
        whole["normals"][at] = np.stack([tilt[:, 0] / length, tilt[:, 1] / length, 1.0 / length], axis=1)
        whole["areas"][at] = rng.uniform(0.25, 1.75, len(k))
    for name, values in whole.items():
        store[name][...] = values
    del whole
    for first in range(0, 2 * cells, CHUNK):
        t = np.arange(first, min(first + CHUNK, 2 * cells))
        cell = t // 2
        v00 = (cell // (cols - 1)) * cols + cell % (cols - 1)
        upper = t % 2 == 0
        corners = np.stack([v00, np.where(upper, v00 + 1, v00 + cols + 1),
                            np.where(upper, v00 + cols + 1, v00 + cols)], axis=1)
        store["triangles"][t[0]:t[-1] + 1] = (corners if new_of_old is None else new_of_old[corners]).astype(np.int32)
    print(json.dumps({"n": n, "m": 2 * cells}))


def in_core(work):
    import zarr
    import floodsum
    start = time.perf_counter()
    arrays = [zarr.open(os.path.join(work, name), mode="r")[...]
              for name in ("vertices", "triangles", "normals", "areas")]
    read = time.perf_counter()
    sums = floodsum.patch_areas(*arrays, DOT_THRESH, MAX_DIST)
    end = time.perf_counter()
    np.save(os.path.join(work, "in_core.npy"), sums)
    print(json.dumps({"read_s": read - start, "call_s": end - read, "total_s": end - start}))


def phase_of(key):
    """The step of floodsum.dask's graph (or the store's reads) a task key is of."""
    name = key[0] if isinstance(key, tuple) else key
    name = str(name).strip("('")
    for part, phase in [("-triangles-split-0", "route triangles to chunks (triangles read)"),
                        ("-triangles-", "route triangles to chunks (exchange)"),
                        ("-tiles-split-0", "bin vertices and triangles to tiles (vertices read)"),
                        ("-tiles-", "route to tiles (exchange)"),
                        ("-sums-split-0", "tiles: assemble and tile_sums"),
                        ("-sums-", "route sums back (exchange)"),
                        ("floodsum-patch-areas-", "write back"),
                        ("store-map", "store the sums (zarr)")]:
        if part in name:
            return phase
    return "other: " + name.split("-")[0]


def stream_of(key):
    """The exchange a key sent between workers belongs to."""
    name = str(key[0] if isinstance(key, tuple) else key)
    for part, stream in [("-triangles-", "triangles to the chunks of their corners"),
                         ("-tiles-", "vertices and triangles to the tiles"),
                         ("-sums-", "sums back to the chunks")]:
        if part in name:
            return stream
    return "other (store reads, rechunks, results)"


def on_dask(work, tiles):
    import dask.array as da
    import distributed
    import floodsum.dask
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, memory_limit="512MB",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        pids = client.run(os.getpid)
        rss_idle = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        arrays = [da.from_zarr(os.path.join(work, name)) for name in ("vertices", "triangles", "normals", "areas")]
        start = time.perf_counter()
        result = floodsum.dask.patch_areas(*arrays, DOT_THRESH, MAX_DIST, tiles=tiles, threads=4)
        planned = time.perf_counter()
        client.get_task_stream()  # clears the plan's tasks from the stream
        with distributed.get_task_stream(client) as stream:
            result.to_zarr(os.path.join(work, "dask_sums"), overwrite=True)
        end = time.perf_counter()
        restarted = client.run(os.getpid) != pids
        sent = {}
        for log in client.run(lambda dask_worker: list(dask_worker.transfer_outgoing_log)).values():
            for entry in log:
                for key, nbytes in entry["keys"].items():
                    what = stream_of(key)
                    sent[what] = sent.get(what, 0) + nbytes
        phases = {}
        for task in stream.data:
            for ss in task["startstops"]:
                what = phase_of(task["key"]) if ss["action"] == "compute" else ss["action"]
                phases[what] = phases.get(what, 0.0) + ss["stop"] - ss["start"]
        graph_tasks = len(result.__dask_graph__())
    rss_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"plan_s": planned - start, "compute_s": end - planned, "total_s": end - start,
                      "tiles": tiles, "tasks": graph_tasks, "worker_restarted": restarted,
                      "client_rss_idle_mb": rss_idle, "client_rss_peak_mb": rss_peak,
                      "task_seconds": phases, "bytes_sent": sent}))


def run(*args):
    out = subprocess.run([sys.executable, __file__] + [str(a) for a in args], check=True, capture_output=True,
                         text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main(work, n=10**7, tiles=None, order="rows"):
    import zarr
    if order not in ("rows", "renumbered"):
        raise SystemExit("dask_timing.py: the order is rows or renumbered, not %r" % order)
    os.makedirs(work, exist_ok=True)
    n, tiles = int(float(n)), int(tiles) if tiles else max(1, -(-int(float(n)) // 250000))
    mesh = run("generate", work, n, order)
    print("mesh: %d vertices (%s), %d triangles, chunks of %d rows" % (mesh["n"], order, mesh["m"], CHUNK))
    core = run("in_core", work)
    print("in-core: read %.2f s, call %.2f s" % (core["read_s"], core["call_s"]))
    dask = run("on_dask", work, tiles)
    same = np.array_equal(np.load(os.path.join(work, "in_core.npy")).view(np.uint64),
                          zarr.open(os.path.join(work, "dask_sums"), mode="r")[...].view(np.uint64))
    print("dask: %d tiles, %d tasks; plan %.2f s, compute %.2f s; same bits: %s; worker restarted: %s"
          % (dask["tiles"], dask["tasks"], dask["plan_s"], dask["compute_s"], same, dask["worker_restarted"]))
    print("dask / in-core (read and call): %.2f" % (dask["total_s"] / core["total_s"]))
    print("client peak RSS %.0f MB (%.0f MB with the cluster started, before the call)"
          % (dask["client_rss_peak_mb"], dask["client_rss_idle_mb"]))
    print("worker task seconds (summed over 4 workers):")
    for phase, seconds in sorted(dask["task_seconds"].items(), key=lambda kv: -kv[1]):
        print("  %-55s %8.2f" % (phase, seconds))
    print("bytes sent between workers, per vertex:")
    for stream, nbytes in sorted(dask["bytes_sent"].items(), key=lambda kv: -kv[1]):
        print("  %-55s %8.1f" % (stream, nbytes / mesh["n"]))


if __name__ == "__main__":
    steps = {"generate": lambda w, n, order: generate(w, int(n), order), "in_core": in_core,
             "on_dask": lambda w, t: on_dask(w, int(t))}
    if len(sys.argv) > 1 and sys.argv[1] in steps:
        steps[sys.argv[1]](*sys.argv[2:])
    else:
        main(*sys.argv[1:])
