"""Ctrl-C during a tiled run on worker processes, in an interactive octave-cli.

Drives octave-cli through a pipe. Each run is certainly in flight when the
signal is sent: the workers' tiles are computed by a stand-in that says
"tile call started" and then holds until the worker is stopped. SIGINT goes
once to Octave's whole process group (a terminal's Ctrl-C) and once to
Octave alone (a GUI's, or a script's kill). After each: the prompt is back
with floodsum:interrupted and nothing assigned, no process is left in
Octave's session, and the next run gives floodsum's bits. Then a tile whose
call fails: its identifier, the tile named, and no process left.

    python3 tiled_interrupt_test.py OCTAVE_CLI MODULE_DIR

Prints one line per check and ends with "N passed, M failed".
"""
import os
import signal
import subprocess
import sys
import time

import octave_session

octave, module_dir = sys.argv[1], sys.argv[2]
stand_in = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in")
# Generous for a loaded 2-core machine; the measured time is printed.
PROMPT_LIMIT = 5.0
session = octave_session.start(octave, own_group=True)
proc, send, wait_for, check = session.proc, session.send, session.wait_for, session.check


def children():
    """Octave's child processes now (zombies too), one line each."""
    listed = subprocess.run(["ps", "-o", "pid=,stat=,args=", "--ppid", str(proc.pid)],
                            capture_output=True, text=True).stdout.strip()
    return [line for line in listed.splitlines() if line.strip()]


def wait_no_children(seconds):
    end = time.monotonic() + seconds
    while children() and time.monotonic() < end:
        time.sleep(0.05)
    return children()


send("addpath('%s'); warning('off', 'Octave:maxNumCompThreads:no-effect');" % module_dir)
send("side = 60; [x, y] = meshgrid(1:side); v = [x(:)'; y(:)'; zeros(1, side^2)];")
send("p = reshape(1:side^2, side, side); a = p(1:end-1, 1:end-1); b = p(2:end, 1:end-1);")
send("c = p(1:end-1, 2:end); d = p(2:end, 2:end);")
send("t = [a(:)' a(:)'; b(:)' d(:)'; d(:)' c(:)']; nrm = repmat([0; 0; 1], 1, side^2);")
send("ar = 1 + mod(1:side^2, 7) / 8; want = floodsum(v, t, nrm, ar, 0.5, 3.5);")
send("disp('ready')")
check(wait_for("ready", 60) is not None, "octave-cli set up the mesh")
run = ("r = floodsum_tiled(v, t, nrm, ar, 0.5, 3.5, 'Tiles', 4, 'Runner', 'processes', "
       "'Workers', 2)")

for target in ["process group", "Octave alone"]:
    send("r = 'unset'; addpath('%s'); setenv('FLOODSUM_TEST_TILE', 'hold');" % stand_in)
    send("try; %s; disp('finished normally'); catch err; printf('caught [%%s] %%s\\n', err.identifier, "
         "err.message); end; disp(['back ' class(r)])" % run)
    # Both workers have begun a tile's call.
    started = wait_for("tile call started", 60) is not None and \
        wait_for("tile call started", 60) is not None
    check(started, "%s: the workers started their tiles" % target)
    check(len(children()) == 2, "%s: two workers running: %s" % (target, children()))
    if target == "process group":
        os.killpg(proc.pid, signal.SIGINT)
    else:
        os.kill(proc.pid, signal.SIGINT)
    sent = time.monotonic()
    before = wait_for("back char", 30)
    took = time.monotonic() - sent
    print("%s: prompt back %.2f s after SIGINT" % (target, took), flush=True)
    check(before is not None and took < PROMPT_LIMIT,
          "%s: prompt back after %.2f s" % (target, took))
    before = before or ""
    check("caught [floodsum:interrupted] Interrupted: no result was returned." in before,
          "%s: the error: %r" % (target, before[-300:]))
    check("finished normally" not in before, "%s: the interrupted run returned" % target)
    # Reaped before the error was raised: nothing is left to wait for.
    left = children()
    check(not left, "%s: processes left in Octave's session: %s" % (target, left))
    if left:
        wait_no_children(10)

    send("rmpath('%s'); setenv('FLOODSUM_TEST_TILE', ''); %s; ok = isequal(typecast(r, 'uint64'), "
         "typecast(want, 'uint64')); disp(['next ' num2str(ok)])" % (stand_in, run))
    check(wait_for("next 1", 60) is not None, "%s: the next run gives floodsum's bits" % target)
    check(not wait_no_children(5), "%s: the next run left processes" % target)

# A tile whose call fails: its identifier and the tile, and no worker left.
send("r = 'unset'; addpath('%s'); setenv('FLOODSUM_TEST_TILE', 'fail');" % stand_in)
send("try; %s; disp('finished normally'); catch err; printf('caught [%%s] %%s\\n', err.identifier, "
     "err.message); end; disp(['back ' class(r)])" % run)
before = wait_for("back char", 60) or ""
check("caught [floodsum:badCorner] Tile " in before and "invalid vector<T> subscript" in before,
      "a failing tile: %r" % before[-300:])
check(not children(), "a failing tile left processes: %s" % children())
send("rmpath('%s'); setenv('FLOODSUM_TEST_TILE', ''); %s; ok = isequal(typecast(r, 'uint64'), "
     "typecast(want, 'uint64')); disp(['next ' num2str(ok)])" % (stand_in, run))
check(wait_for("next 1", 60) is not None, "after a failing tile, the next run gives floodsum's bits")

# A worker that dies: floodsum:workerFailed naming its tile, and the other
# worker stopped too.
send("r = 'unset'; addpath('%s'); setenv('FLOODSUM_TEST_TILE', 'hold');" % stand_in)
send("try; %s; disp('finished normally'); catch err; printf('caught [%%s] %%s\\n', err.identifier, "
     "err.message); end; disp(['back ' class(r)])" % run)
started = wait_for("tile call started", 60) is not None and \
    wait_for("tile call started", 60) is not None
workers = children()
check(started and len(workers) == 2, "two workers running: %s" % workers)
if workers:
    os.kill(int(workers[0].split()[0]), signal.SIGKILL)
before = wait_for("back char", 30) or ""
check("caught [floodsum:workerFailed] The worker process computing tile " in before and
      "signal 9" in before, "a dead worker: %r" % before[-300:])
check(not children(), "a dead worker left processes: %s" % children())
send("rmpath('%s'); setenv('FLOODSUM_TEST_TILE', '');" % stand_in)

sys.exit(session.summary())
