"""What the benchmarks share in Python: the Nelta tables of their SQLite
databases, and the wall time of a piece of work or of a whole command.

In a benchmark's script (run from bench/, which Python then searches):
    from benchlib import NELTA_TABLES, NELTA_INDEX, Stopwatch
From the shell scripts (see bench/common.sh):
    benchlib.py tables          prints the statements that make the tables
                                afresh, then their index
    benchlib.py wall COMMAND... prints the wall seconds of one run of the
                                command, its output discarded; fails when
                                the command does
"""
import subprocess
import sys
import time

# SITECHAN and FILELIST with the columns that a run reads, made afresh.
NELTA_TABLES = """
    DROP TABLE IF EXISTS SITECHAN; DROP TABLE IF EXISTS FILELIST;
    CREATE TABLE SITECHAN (STA varchar(6), CHAN varchar(8), LCODE varchar(8));
    CREATE TABLE FILELIST (STA varchar(6), CH varchar(8), LCODE varchar(8),
                           TBEGIN double precision, TEND double precision, TQTY double precision);
"""

# The index the Nelta database has on (STA, CH, LCODE).
NELTA_INDEX = "CREATE INDEX FILELIST_CHANNEL ON FILELIST (STA, CH, LCODE);"


class Stopwatch:
    """The wall time since it was made."""

    def __init__(self):
        self.start = time.perf_counter()

    def seconds(self):
        return time.perf_counter() - self.start


def wall(command):
    """The wall seconds of one run of the command, its output discarded."""
    watch = Stopwatch()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return watch.seconds()


def main(args):
    if args[:1] == ["tables"]:
        print(NELTA_TABLES.strip())
        print(NELTA_INDEX)
    elif args[:1] == ["wall"] and len(args) > 1:
        print("%.3f" % wall(args[1:]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
