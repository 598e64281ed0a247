"""Peer for the settings store benchmark: Python's configparser doing the
same run's work on the files that qnsettings_bench generated (read, then for
every key has_option, get and set with names in other letter cases, write);
then the memory its parser holds per key (tracemalloc) once it has read the
files of 100,000 and 1,000,000 keys."""
import configparser
import statistics
import sys
import tracemalloc

from benchlib import Stopwatch

ROUNDS = 15


def run(path, out):
    watch = Stopwatch()
    parser = configparser.ConfigParser(interpolation=None)
    with open(path, encoding="cp1251") as f:
        parser.read_file(f)
    found = 0
    for section in parser.sections():
        for key in list(parser[section]):
            if parser.has_option(section, key.lower()):
                found += 1
            old = parser.get(section, key.upper())
            parser.set(section, key.upper(), old + "1")
    with open(out, "w", encoding="cp1251") as f:
        parser.write(f)
    return watch.seconds() * 1000, found


def main():
    work = sys.argv[1]
    for keys in (1000, 10000, 100000):
        times = []
        for _ in range(ROUNDS):
            ms, found = run(f"{work}/keys{keys}.ini", f"{work}/peer.ini")
            assert found == keys, (found, keys)
            times.append(ms)
        print(f"configparser {keys} keys: best {min(times):.2f} ms, median {statistics.median(times):.2f} ms")
    for keys in (100000, 1000000):
        tracemalloc.start()
        parser = configparser.ConfigParser(interpolation=None)
        with open(f"{work}/heap{keys}.ini", encoding="cp1251") as f:
            parser.read_file(f)
        held = tracemalloc.get_traced_memory()[0]
        tracemalloc.stop()
        del parser
        print(f"configparser heap {keys} keys: {held / keys:.0f} B per key loaded")


main()
