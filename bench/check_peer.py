#!/usr/bin/env python3
"""The channel-check benchmark's reference points: the same per-channel MAX
statements that a run issues, executed directly by Python's sqlite3 (the
limit: the database's own cost) or through the ODBC data source by pyodbc
(the peer).  Usage: check_peer.py sqlite DB | check_peer.py pyodbc DSN
Prints "<tool> channels <n> seconds <s>"."""
import sys

from benchlib import Stopwatch

kind, target = sys.argv[1], sys.argv[2]
watch = Stopwatch()
if kind == "sqlite":
    import sqlite3
    db = sqlite3.connect(target)
else:
    import pyodbc
    db = pyodbc.connect("DSN=" + target, autocommit=True)
cursor = db.cursor()
cursor.execute("SELECT STA,CHAN,LCODE FROM SITECHAN ORDER BY STA,CHAN,LCODE;")
rows = cursor.fetchall()
work = db.cursor()
for sta, chan, lcode in rows:
    work.execute("SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='%s' AND CH='%s' "
                 "AND (LCODE='??' OR LCODE IS NULL);" % (sta, chan))
    work.fetchone()
print("%s channels %d seconds %.3f" % (kind, len(rows), watch.seconds()))
