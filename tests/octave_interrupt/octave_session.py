"""An interactive octave-cli driven through a pipe, for the interrupt tests.

    session = octave_session.start(OCTAVE_CLI, own_group=False)
    session.send(line); session.wait_for(marker, seconds)

The checks of a test are counted by `check`, and `summary` prints
"N passed, M failed" and gives the exit status.
"""
import os
import select
import subprocess
import time


class start:
    def __init__(self, octave, own_group=False):
        # With own_group, Octave leads a session of its own, so that a signal
        # to its process group reaches Octave and whatever it starts, and
        # nothing of the test.
        self.proc = subprocess.Popen(
            [octave, "--no-gui", "--norc", "--no-history", "--quiet", "-i"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=own_group,
            env=dict(os.environ, HOME=os.environ.get("TMPDIR", "/tmp")))
        self.output = b""
        self.passed = self.failed = 0

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def wait_for(self, marker, seconds):
        """Reads output until `marker` appears; returns the text before it,
        dropping both from the output read, or None after `seconds`."""
        start_time = time.monotonic()
        while marker.encode() not in self.output:
            left = seconds - (time.monotonic() - start_time)
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    return None
                self.output += chunk
        at = self.output.index(marker.encode())
        before, self.output = self.output[:at], self.output[at + len(marker):]
        return before.decode(errors="replace")

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED: " + what, flush=True)

    def summary(self):
        """Ends Octave, prints the count of checks, returns the exit status."""
        self.send("exit")
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 1 if self.failed else 0
