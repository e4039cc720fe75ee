"""The command line's progress bars, on stderr when it is a terminal."""

from __future__ import annotations

from typing import TextIO


class ProgressBar:
    """A bar on stderr, redrawn in place as the percentages come, after the
    label that says what it counts."""

    def __init__(self, stream: TextIO, label: str) -> None:
        self.stream = stream
        self.label = label
        self.shown = -1
        self.open = False  # whether the bar's line waits for its end

    def __call__(self, percent: float) -> None:
        step = int(percent // 2)
        if step != self.shown:
            self.shown = step
            self.open = True
            self.stream.write("\r%-8s [%-50s] %3d%%" % (self.label, "#" * step, int(percent)))
            self.stream.flush()

    def close(self) -> None:
        """Draws the bar full and ends its line."""
        if self.open:
            self.stream.write("\r%-8s [%s] 100%%\n" % (self.label, "#" * 50))
            self.stream.flush()
            self.open = False

    def break_line(self) -> None:
        """Ends the bar's line where it stands, for a message after it."""
        if self.open:
            self.stream.write("\n")
            self.stream.flush()
            self.open = False
