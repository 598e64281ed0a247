#!/usr/bin/env python3
"""Builds the outage benchmark's database: STATIONS stations with three
channels each, every channel's last file two days old, so that a run whose
span is the last hour finds every channel without data.  In SQLite, with the
index the Nelta database has on (STA, CH, LCODE).
Usage: outage_network.py DB STATIONS"""
import sqlite3
import sys
import time

path, stations = sys.argv[1], int(sys.argv[2])
db = sqlite3.connect(path)
db.executescript("""
    DROP TABLE IF EXISTS SITECHAN; DROP TABLE IF EXISTS FILELIST;
    CREATE TABLE SITECHAN (STA varchar(6), CHAN varchar(8), LCODE varchar(8));
    CREATE TABLE FILELIST (STA varchar(6), CH varchar(8), LCODE varchar(8),
                           TBEGIN double precision, TEND double precision, TQTY double precision);
""")
last = time.time() - 2 * 86400
channels = ("BHZ", "BHN", "BHE")
codes = ["S%05d" % i for i in range(stations)]
db.executemany("INSERT INTO SITECHAN VALUES (?,?,NULL)", ((s, c) for s in codes for c in channels))
db.executemany("INSERT INTO FILELIST VALUES (?,?,NULL,?,?,?)",
               ((s, c, last - 600.0, last, 600.0) for s in codes for c in channels))
db.execute("CREATE INDEX FILELIST_CHANNEL ON FILELIST (STA, CH, LCODE)")
db.commit()
