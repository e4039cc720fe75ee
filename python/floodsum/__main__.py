"""python -m floodsum: the command line of floodsum.cli."""

import sys

from floodsum.cli import main

sys.exit(main())
