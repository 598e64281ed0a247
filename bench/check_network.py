#!/usr/bin/env python3
"""Builds the channel-check benchmark's database: a simulated network of
STATIONS stations with three channels each and ROWS FILELIST rows per
channel, in SQLite, with the index the Nelta database has on
(STA, CH, LCODE).  Usage: check_network.py DB STATIONS ROWS"""
import sqlite3
import sys
import time

from benchlib import NELTA_INDEX, NELTA_TABLES

path, stations, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
db = sqlite3.connect(path)
db.executescript(NELTA_TABLES)
now = time.time()
channels = ("BHZ", "BHN", "BHE")


def station(i):
    return "S%04d" % i


db.executemany("INSERT INTO SITECHAN VALUES (?,?,NULL)",
               ((station(i), c) for i in range(stations) for c in channels))


def files():
    for i in range(stations):
        # Every tenth station stopped an hour before its last file would be due.
        last = now - (7200 if i % 10 == 0 else 60)
        for c in channels:
            for k in range(rows):
                begin = last - (rows - k) * 600.0
                yield (station(i), c, begin, begin + 600.0, 600.0)


db.executemany("INSERT INTO FILELIST VALUES (?,?,NULL,?,?,?)", files())
db.execute(NELTA_INDEX)
db.commit()
db.close()
