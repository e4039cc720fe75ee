"""Ctrl-C during a long floodsum call in an interactive octave-cli.

Drives octave-cli through a pipe: starts a call that would run for hours,
sends SIGINT once the call has printed its first progress line (so the
signal always lands inside it), and checks that the prompt comes back
promptly with the workspace intact (ans too) and no result assigned, that
resident memory does not grow from one interrupted call to the next, and
that the next call is correct. Once with one thread, once with all of
them. The time to the prompt is measured from the signal, with room for a
loaded machine of two cores.

    python3 interrupt_test.py OCTAVE_CLI MODULE_DIR

Prints one line per check and ends with "N passed, M failed".
"""
import os
import signal
import sys
import time

import octave_session

octave, module_dir = sys.argv[1], sys.argv[2]
session = octave_session.start(octave)
proc, send, wait_for, check = session.proc, session.send, session.wait_for, session.check


def resident_kb():
    with open("/proc/%d/status" % proc.pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


send("addpath('%s'); warning('off', 'Octave:maxNumCompThreads:no-effect');" % module_dir)
# A 300 x 300 grid with both gates open: every seed floods all 90,000
# vertices, so the whole call would take hours.
send("side = 300; [x, y] = meshgrid(1:side); v = [x(:)'; y(:)'; zeros(1, side^2)];")
send("p = reshape(1:side^2, side, side); a = p(1:end-1, 1:end-1); b = p(2:end, 1:end-1);")
send("c = p(1:end-1, 2:end); d = p(2:end, 2:end);")
send("t = [a(:)' a(:)'; b(:)' d(:)'; d(:)' c(:)']; nrm = repmat([0; 0; 1], 1, side^2);")
send("keep = 42; r = 'unset'; disp('ready')")
check(wait_for("ready", 60) is not None, "octave-cli set up the mesh")

all_threads = len(os.sched_getaffinity(0))
for threads in [1, all_threads]:
    residents = []
    for attempt in range(5):
        send("maxNumCompThreads(%d); ans = 42; r = floodsum(v, t, nrm, ones(1, side^2), -2, Inf); "
             "disp('returned')" % threads)
        in_call = wait_for("0%\n", 120) is not None
        check(in_call, "%d threads, attempt %d: no progress line" % (threads, attempt + 1))
        os.kill(proc.pid, signal.SIGINT)
        sent = time.monotonic()
        send("disp(['back ' num2str(keep) ' ' class(r)])")
        took = wait_for("back 42 char", 30)
        check(took is not None and time.monotonic() - sent < 5.0,
              "%d threads, attempt %d: prompt back after %s s" % (
                  threads, attempt + 1, "%.2f" % (time.monotonic() - sent) if took else "never"))
        check(b"returned" not in session.output, "%d threads: the interrupted call returned" % threads)
        send("disp(['ans ' num2str(ans)])")
        check(wait_for("ans 42\n", 10) is not None,
              "%d threads, attempt %d: the call changed ans" % (threads, attempt + 1))
        residents.append(resident_kb())
        print("%d threads, interrupted call %d: resident %d kB" % (
            threads, attempt + 1, residents[-1]), flush=True)
    # Once the first calls have set up the threads' stacks and allocator
    # arenas, which the C library keeps for the next threads, resident
    # memory holds still: an interrupted call leaves nothing behind.
    growth = residents[-1] - residents[1]
    print("%d threads: resident growth from call 2 to call %d: %d kB" % (
        threads, len(residents), growth), flush=True)
    check(growth < 8 * 1024, "%d threads: resident memory grew by %d kB" % (threads, growth))

send("ok = isequal(floodsum([0 1 0 1; 0 0 1 1; 0 0 0 0], [1 2; 2 4; 3 3], "
     "repmat([0; 0; 1], 1, 4), [1 2 3 4], 0.5, 1.2), [6 7 8 9]); disp(['next ' num2str(ok)])")
check(wait_for("next 1", 30) is not None, "the next call after the interrupts is correct")

sys.exit(session.summary())
