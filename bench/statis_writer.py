"""The acquisition's writer for the STATIS lock benchmark: inserts one
FILELIST row at a time into the SQLite database, each in a transaction of
its own, a few milliseconds apart, until the file STOP appears; then prints
how many it inserted and how long the longest and the median of them
waited for the lock.  A wait is the time from asking for the write lock
(BEGIN IMMEDIATE) until it is had, plus any time the commit waited for the
readers to let go; the writer's own insert and commit are not in it.  It
asks again every half millisecond: SQLite's own busy handler sleeps up to
100 ms between tries, which would measure its sleeps, not the lock.
Usage: statis_writer.py DB STOP"""
import os
import sqlite3
import statistics
import sys
import time


def waited(db, sql):
    """Runs sql until the database is not busy; the seconds spent waiting."""
    start = time.perf_counter()
    while True:
        attempt = time.perf_counter()
        try:
            db.execute(sql)
            return attempt - start
        except sqlite3.OperationalError as error:
            if "locked" not in str(error) and "busy" not in str(error):
                raise
            time.sleep(0.0005)


path, stop = sys.argv[1], sys.argv[2]
db = sqlite3.connect(path, timeout=0, isolation_level=None)
waits = []
row = 0
while not os.path.exists(stop):
    row += 1
    wait = waited(db, "BEGIN IMMEDIATE")
    db.execute("INSERT INTO FILELIST VALUES ('WRITER','BHZ',NULL,?,?,600.0)", (row, row + 600.0))
    wait += waited(db, "COMMIT")
    waits.append(wait)
    time.sleep(0.005)
print("writer: %d inserts, longest wait %.1f ms, median %.2f ms"
      % (len(waits), max(waits) * 1000, statistics.median(waits) * 1000))
