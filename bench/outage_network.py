#!/usr/bin/env python3
"""Builds the outage benchmark's database: STATIONS stations with three
channels each, every channel's last file two days old, so that a run whose
span is the last hour finds every channel without data; ROWS files per
channel (1 unless given), ten minutes each, ending there.  In SQLite, with
the index the Nelta database has on (STA, CH, LCODE).
Usage: outage_network.py DB STATIONS [ROWS]"""
import sqlite3
import sys
import time

from benchlib import NELTA_INDEX, NELTA_TABLES

path, stations = sys.argv[1], int(sys.argv[2])
rows = int(sys.argv[3]) if len(sys.argv) > 3 else 1
db = sqlite3.connect(path)
db.executescript(NELTA_TABLES)
last = time.time() - 2 * 86400
channels = ("BHZ", "BHN", "BHE")
codes = ["S%05d" % i for i in range(stations)]
db.executemany("INSERT INTO SITECHAN VALUES (?,?,NULL)", ((s, c) for s in codes for c in channels))
db.executemany("INSERT INTO FILELIST VALUES (?,?,NULL,?,?,?)",
               ((s, c, last - (rows - k) * 600.0, last - (rows - k - 1) * 600.0, 600.0)
                for s in codes for c in channels for k in range(rows)))
db.execute(NELTA_INDEX)
db.commit()
