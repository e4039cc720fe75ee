"""How a call behaves in a Python process: its progress lines, the GIL,
Ctrl-C, exceptions from Python code it calls, memory, and what is left
after a failure."""

import gc
import io
import math
import os
import pathlib
import select
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import floodsum
from support import assert_same_bits, grid_mesh

HERE = pathlib.Path(__file__).resolve().parent
SQUARE = (np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], float), np.array([[0, 1, 2], [1, 3, 2]]),
          np.tile([0.0, 0.0, 1.0], (4, 1)), np.array([1.0, 2, 3, 4]))


def os_threads():
    """Threads of this process, as the kernel counts them."""
    with open("/proc/self/status") as status:
        return int(next(line for line in status if line.startswith("Threads:")).split()[1])


def settled_threads(count):
    """The thread count once it is back to `count` or below, waiting up to ten
    seconds: the kernel drops a joined thread from it a moment after the join
    returns (and `count`, taken after an earlier call, may still hold one of
    that call's threads). Returns the count last seen."""
    now = os_threads()
    deadline = time.monotonic() + 10.0
    while now > count and time.monotonic() < deadline:
        time.sleep(0.001)
        now = os_threads()
    return now


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def points(n):
    """n vertices and no triangles: the cheapest call of n seeds."""
    return np.zeros((n, 3)), np.zeros((0, 3), np.int32), np.zeros((n, 3)), np.ones(n)


def open_grid():
    """With all gates open every seed floods all 90,000 vertices: a call
    would take minutes on one thread."""
    return grid_mesh(300, 300, seed=21, shuffle=False)


class Raising(io.StringIO):
    """A stand-in for sys.stdout whose writes raise `error`."""

    def __init__(self, error):
        super().__init__()
        self.error = error

    def write(self, text):
        raise self.error


PROGRESS = [
    (2500, ["0%", "40%", "80%"]),
    (3000, ["0%", "33.3333%", "66.6667%"]),
    (1, ["0%"]),
    (0, []),
    # Enough seeds for workers, whose progress the calling thread writes.
    (100000, ["%g%%" % (s * 100.0 / 100000) for s in range(0, 100000, 1000)]),
]


@pytest.mark.parametrize("n, lines", PROGRESS, ids=[str(p[0]) for p in PROGRESS])
def test_progress_lines_go_through_sys_stdout(n, lines, monkeypatch, capfd):
    for progress in (True, False):
        out = io.StringIO()
        monkeypatch.setattr(sys, "stdout", out)
        floodsum.patch_areas(*points(n), 0.0, 1.0, progress=progress)
        assert out.getvalue() == ("".join(line + "\n" for line in lines) if progress else "")
    monkeypatch.undo()
    assert capfd.readouterr().out == "", "something was written past sys.stdout"


def test_progress_without_sys_stdout_prints_nothing(monkeypatch):
    monkeypatch.setattr(sys, "stdout", None)
    assert floodsum.patch_areas(*points(2500), 0.0, 1.0, progress=True).shape == (2500,)


def test_an_exception_from_sys_stdout_ends_the_call(monkeypatch):
    before = os_threads()
    for mesh, threads in [(points(2500), 1), (grid_mesh(200, 200, seed=22), None)]:
        monkeypatch.setattr(sys, "stdout", Raising(OSError("disk full")))
        with pytest.raises(OSError, match="disk full"):
            floodsum.patch_areas(*mesh, 0.9, 2.0, threads=threads, progress=True)
        monkeypatch.undo()
        assert settled_threads(before) <= before
    assert floodsum.patch_areas(*SQUARE, 0.5, 1.2).tolist() == [6, 7, 8, 9]


class Stopped(Exception):
    pass


@pytest.mark.parametrize("n, lines", PROGRESS, ids=[str(p[0]) for p in PROGRESS])
def test_a_progress_callable_gets_the_printed_values_on_the_calling_thread(n, lines, capfd):
    """...and 100 once the call is done, so that a bar it feeds ends full."""
    for threads in (1, None):
        calls = []
        floodsum.patch_areas(*points(n), 0.0, 1.0, threads=threads,
                             progress=lambda percent: calls.append((percent, threading.get_ident())))
        assert ["%g%%" % percent for percent, _ in calls] == lines + ["100%"]
        assert all(type(percent) is float for percent, _ in calls)
        assert {ident for _, ident in calls} <= {threading.get_ident()}
    assert capfd.readouterr().out == ""


class Failing:
    """A progress callable that raises on its `at`-th call, counting calls."""

    def __init__(self, at, error):
        self.at, self.error, self.calls = at, error, 0

    def __call__(self, percent):
        self.calls += 1
        if self.calls == self.at:
            raise self.error


def test_an_exception_from_the_progress_callable_ends_the_call():
    """The exception propagates as it was raised, the callable is called no
    more, the workers are gone and the next call is as good as ever; on the
    last progress value too, after which no stop check comes, and on the 100
    that ends the call."""
    before = os_threads()
    n = 100000
    for threads in (1, None):
        for at, error in [(1, ZeroDivisionError("from the bar")), (3, KeyboardInterrupt()),
                          (n // 1000, Stopped()), (n // 1000 + 1, Stopped())]:
            failing = Failing(at, error)
            with pytest.raises(type(error)) as raised:
                floodsum.patch_areas(*points(n), 0.0, 1.0, threads=threads, progress=failing)
            assert raised.value is error
            assert failing.calls == at, "threads %s: called %d times" % (threads, failing.calls)
            assert settled_threads(before) <= before
    assert floodsum.patch_areas(*SQUARE, 0.5, 1.2, progress=lambda p: None).tolist() == [6, 7, 8, 9]


def test_progress_takes_a_bool_or_a_callable():
    for value in (False, np.bool_(False)):
        floodsum.patch_areas(*SQUARE, 0.5, 1.2, progress=value)
    for value, name in [(1, "int"), (None, "NoneType"), ("yes", "str")]:
        with pytest.raises(TypeError, match=r"^patch_areas: progress must be True, False or a "
                                            r"callable, not %s$" % name):
            floodsum.patch_areas(*SQUARE, 0.5, 1.2, progress=value)


AFFINITY_CHILD = textwrap.dedent("""
    import os, sys
    sys.path.insert(0, sys.argv[1])
    import floodsum
    from test_calls import os_threads, points

    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
    before = os_threads()
    for threads in (None, 1, 64):
        seen = []
        floodsum.patch_areas(*points(200000), 0.0, 1.0, threads=threads,
                             progress=lambda percent: seen.append(os_threads()))
        print(threads, max(seen) - before)
""")


def test_threads_follow_the_cpus_the_process_may_use():
    """Under an affinity of two CPUs a call starts two workers, seen from
    the progress callable while they run (as taskset, a cpuset or a batch
    allocation would limit the process)."""
    if len(os.sched_getaffinity(0)) < 2:
        pytest.skip("this process may use one CPU only")
    out = subprocess.run([sys.executable, "-c", AFFINITY_CHILD, str(HERE)], capture_output=True,
                         text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n")[:3] == ["None 2", "1 1", "64 2"]


class Started(io.StringIO):
    """A stand-in for sys.stdout that sets `event` at its first write."""

    def __init__(self, event):
        super().__init__()
        self.event = event

    def write(self, text):
        self.event.set()
        return super().write(text)


def test_other_threads_run_while_a_call_computes(monkeypatch):
    """Another thread wakes 50 times, each wake-up needing the GIL, after the
    call has printed its first progress line and before it ends: the call
    computes with the GIL released and keeps it so. The call would take
    minutes; once the 50 wake-ups are in, that thread ends it with a signal
    whose handler raises, so nothing here depends on the machine's speed."""
    mesh = open_grid()
    before = os_threads()
    started, ended = threading.Event(), threading.Event()
    wakes = []
    main = threading.main_thread().ident

    def wake_up():
        started.wait()
        for _ in range(50):
            time.sleep(0.001)
            wakes.append(time.monotonic())
        if not ended.is_set():
            signal.pthread_kill(main, signal.SIGUSR1)

    def stop(signum, frame):
        raise Stopped()

    previous = signal.signal(signal.SIGUSR1, stop)
    waker = threading.Thread(target=wake_up)
    try:
        monkeypatch.setattr(sys, "stdout", Started(started))
        waker.start()
        with pytest.raises(Stopped):
            floodsum.patch_areas(*mesh, -2.0, math.inf, threads=1, progress=True)
        end = time.monotonic()
    finally:
        ended.set()
        started.set()
        waker.join()
        signal.signal(signal.SIGUSR1, previous)
    assert len(wakes) == 50 and wakes[-1] < end
    assert settled_threads(before) <= before


CHILD = textwrap.dedent("""
    import signal, sys, math
    sys.path.insert(0, sys.argv[1])
    import floodsum
    from test_calls import SQUARE, open_grid, os_threads, settled_threads

    # Ctrl-C raises KeyboardInterrupt even where the parent ignores SIGINT.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    mesh = open_grid()
    before = os_threads()
    for threads in (1, None):
        print("calling", flush=True)
        try:
            floodsum.patch_areas(*mesh, -2.0, math.inf, threads=threads, progress=True)
            print("returned", flush=True)
        except KeyboardInterrupt:
            print("interrupted, threads left", settled_threads(before) - before, flush=True)
    print("next", floodsum.patch_areas(*SQUARE, 0.5, 1.2).tolist(), flush=True)
""")


def test_ctrl_c_in_a_child_process_raises_keyboard_interrupt():
    """SIGINT is sent once the call has printed its first progress line, so
    it always lands inside the call (which would take minutes). The time to
    KeyboardInterrupt is measured from the signal, with room for a loaded
    machine of two cores."""
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(HERE)], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    pending = b""

    def next_line(seconds):
        """The child's next line, or None after `seconds` without one."""
        nonlocal pending
        deadline = time.monotonic() + seconds
        while b"\n" not in pending:
            ready, _, _ = select.select([child.stdout], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(child.stdout.fileno(), 65536) if ready else b""
            if not chunk:
                return None
            pending += chunk
        line, pending = pending.split(b"\n", 1)
        return line.decode().strip()

    try:
        for threads in ("1", "all"):
            assert next_line(120) == "calling"
            assert next_line(120) == "0%", "threads %s: no progress line" % threads
            child.send_signal(signal.SIGINT)
            sent = time.monotonic()
            line = next_line(30)
            while line is not None and line.endswith("%"):
                line = next_line(30)
            took = time.monotonic() - sent
            assert line == "interrupted, threads left 0", "threads %s: %r" % (threads, line)
            assert took < 5.0, "threads %s: KeyboardInterrupt after %.2f s" % (threads, took)
        assert next_line(30) == "next [6.0, 7.0, 8.0, 9.0]"
        assert child.wait(30) == 0
    finally:
        child.kill()
        child.wait()


def test_no_memory_is_kept_by_failing_and_succeeding_calls(monkeypatch):
    """Resident memory holds still over rounds of a call that succeeds, one
    whose corner names no vertex, one stopped by a progress write, one by a
    progress callable, and one refused, each on copies of arrays in Fortran
    order."""
    mesh = grid_mesh(200, 200, seed=23)
    vertices = np.asfortranarray(mesh.vertices)
    bad = mesh.triangles.copy()
    bad[-1, 2] = len(vertices)
    expected = floodsum.patch_areas(*mesh, 0.9, 2.0)

    def one_round():
        assert_same_bits(floodsum.patch_areas(vertices, *mesh[1:], 0.9, 2.0), expected, "round")
        with pytest.raises(IndexError):
            floodsum.patch_areas(vertices, bad, *mesh[2:], 0.9, 2.0)
        monkeypatch.setattr(sys, "stdout", Raising(Stopped()))
        with pytest.raises(Stopped):
            floodsum.patch_areas(vertices, *mesh[1:], 0.9, 2.0, progress=True)
        monkeypatch.undo()
        with pytest.raises(Stopped):
            floodsum.patch_areas(vertices, *mesh[1:], 0.9, 2.0, progress=Failing(2, Stopped()))
        with pytest.raises(ValueError):
            floodsum.patch_areas(vertices, mesh.triangles, mesh.normals, mesh.areas[1:], 0.9, 2.0)

    arrays = (vertices, bad) + tuple(mesh)
    references = [sys.getrefcount(a) for a in arrays]
    for _ in range(5):
        one_round()
    start = resident_bytes()
    for _ in range(40):
        one_round()
    growth = resident_bytes() - start
    # A round that kept its copies or its prepared mesh would keep megabytes.
    assert growth < 16 << 20, "resident memory grew by %d kB over 40 rounds" % (growth >> 10)
    # Each Raising holds the exception it raised, whose traceback holds the
    # frame of floodsum.patch_areas: a cycle that only the collector frees.
    gc.collect()
    assert [sys.getrefcount(a) for a in arrays] == references


MEMORY_CHILD = textwrap.dedent("""
    import resource, sys
    import numpy as np
    sys.path.insert(0, sys.argv[1])
    import floodsum
    from test_calls import SQUARE

    n = 2_000_000
    rng = np.random.default_rng(1)
    mesh = (rng.random((n, 3)), rng.integers(0, n, (2 * n, 3), dtype=np.int32),
            rng.random((n, 3)), np.ones(n))
    with open("/proc/self/status") as status:
        size = int(next(l for l in status if l.startswith("VmSize:")).split()[1]) * 1024
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    # Room for the result, not for the flood's own copy of the mesh.
    resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), hard))
    try:
        floodsum.patch_areas(*mesh, 0.0, 1.0, threads=1)
        print("returned")
    except MemoryError as error:
        print("MemoryError:", error)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print("next", floodsum.patch_areas(*SQUARE, 0.5, 1.2).tolist())
""")


def test_running_out_of_memory_raises_memory_error():
    done = subprocess.run([sys.executable, "-c", MEMORY_CHILD, str(HERE)], capture_output=True,
                          text=True, timeout=300)
    assert done.stdout.splitlines() == [
        "MemoryError: floodsum: the mesh is too large for the memory available",
        "next [6.0, 7.0, 8.0, 9.0]"], done.stdout + done.stderr
