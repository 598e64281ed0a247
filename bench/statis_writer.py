"""The acquisition's writer for the STATIS lock benchmark: inserts one
FILELIST row at a time into the SQLite database, each committed alone, a
few milliseconds apart, until the file STOP appears; then prints how many
it inserted and how long the longest and the median insert waited.  It
asks for the lock again every half millisecond (SQLite's own busy handler
sleeps up to 100 ms between tries, which would measure its sleeps, not the
lock), so a wait is the time another connection held the database.
Usage: statis_writer.py DB STOP"""
import os
import sqlite3
import statistics
import sys
import time

path, stop = sys.argv[1], sys.argv[2]
db = sqlite3.connect(path, timeout=0, isolation_level=None)
waits = []
row = 0
while not os.path.exists(stop):
    row += 1
    start = time.perf_counter()
    while True:
        try:
            db.execute("BEGIN")
            db.execute("INSERT INTO FILELIST VALUES ('WRITER','BHZ',NULL,?,?,600.0)", (row, row + 600.0))
            db.execute("COMMIT")
            break
        except sqlite3.OperationalError as error:
            if "locked" not in str(error) and "busy" not in str(error):
                raise
            if db.in_transaction:
                db.execute("ROLLBACK")
            time.sleep(0.0005)
    waits.append(time.perf_counter() - start)
    time.sleep(0.005)
print("writer: %d inserts, longest wait %.1f ms, median %.2f ms"
      % (len(waits), max(waits) * 1000, statistics.median(waits) * 1000))
