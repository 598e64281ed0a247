"""Runs two halvex binaries through the same few hundred scenarios and shows
where their runs differ, byte for byte.

    compare_runs.py OLD_BINARY NEW_BINARY [COUNT] [--seed N] [--jobs J]
                    [--only I[,I...]] [--show I] [--keep] [--work DIR]
                    [--old-lib PATH] [--new-lib PATH]

Called by scripts/compare-runs.sh, which puts it into a private network
namespace first; every mail server here listens on 127.0.0.1:25 of such a
namespace (each worker makes one of its own below it), never the machine's.

Each scenario is made from the seed and its number alone: a Nelta database
in SQLite, a halvex.ini (options, stored marks and states), other files (a
log to trim, day logs, a station list, a settings file of the drawing), the
command line, the time zone and locale, and two or three runs with the data,
the ini and the mail server's answers changing between them.  It runs in a
fresh working directory once with each binary; both sides use the same path,
one after the other, so no path in any output differs.  After every run the
comparison takes: the exit code, standard output and standard error, every
file and folder in the working directory (the log, the ini, day logs, the
statistics pages, the lock, leftovers) with its mode, every table of the database (STATIS rows
with their SQLite types), and per mail-server connection the bytes the
program sent and the replies, with every mail as its raw DATA bytes.

What makes the runs repeatable:
- The clock: the program runs under libfaketime with the clock frozen at the
  run's instant (FAKETIME_FMT=%s, fractions of a second included), so every
  stamp, span, mark, Date header and "done in" time is the same on both
  sides.  The monotonic clock stays real, so timeouts and waits still work.
- The mails' Date header comes from that clock, and so does the moment in
  the Message-ID; its process id and host name are made equal by running
  every run in a process namespace and a host-name (UTS) namespace of its
  own, where the program is always process 3 on host compare-runs.test.
  The mail server's greeting names a fixed host.
- The environment is fixed: PATH, HOME, TZ, LC_ALL, ODBCSYSINI and ODBCINI.
  The drawing library is reached through the same path on both sides
  (./lib/libhalvexdl.so, a link to each binary's own library).
- One normalisation, only where the drawing thread runs (-stdr): the main
  thread's progress lines of the drawing ("Starting the statistics'
  thread...", "Creating html-pages...", each open, and then completed with
  "done in") are printed whenever that thread notices what the library
  does, so where they fall among the library's own lines, whether an open
  line shows before a library line ends it, and whether the html stage is
  announced at all (not when the library finished before the main thread
  looked) change from run to run of the same binary.  Between the first of
  those lines and "The statistics' thread stopped", the open lines and the
  html stage's lines are dropped and the first stage's completed line is
  moved just before the "stopped" line; the library's lines keep their
  order and every byte of them, and of everything else, is compared.  The
  summary counts the runs that differed only so, and how many drawing runs
  of each binary showed the html stage.  So that a different number of
  such lines cannot move a later log trim, the scenarios that draw never
  trim their log by size.

Exit code: 0 when every scenario gave identical runs, 1 on any difference, 2
when the comparison could not be made.
"""
import argparse
import ctypes
import fcntl
import multiprocessing
import os
import random
import re
import shutil
import sqlite3
import stat
import subprocess
import sys
import threading
import time

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
SQLITE_ODBC = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"
RUN_TIMEOUT = 120
# Each run in a process namespace and a host name of its own, so that its
# process id (in the mails' Message-ID) and its host name are the same on
# both sides: the shell is process 1 there, the host name program 2, and
# the program itself always 3; the shell ends with the program's exit code.
LAUNCHER = ["unshare", "--pid", "--kill-child", "--uts", "/bin/sh", "-c",
            'hostname compare-runs.test && "$@"', "sh"]
DAY = 86400
HOUR = 3600

# The drawing phase's own lines (the program's texts, English and Russian),
# for the one normalisation described above.
FIRST_STAGE = ["Starting the statistics' thread (reading data from DB)...",
               "Запуск потока статистики (чтение данных из БД)..."]
HTML_STAGE = ["Creating html-pages...", "Cоздание html-страниц..."]
DONE_IN = [" done in ", " выполнено за "]
STOPPED_TEXTS = ["The statistics' thread stopped", "Поток статистики завершился"]

# ---------------------------------------------------------------------------
# Scenarios


SCHEMA = [
    "CREATE TABLE SITECHAN (STA varchar(6), CHAN varchar(8), LCODE varchar(8))",
    "CREATE TABLE FILELIST (STA varchar(6), CH varchar(8), LCODE varchar(8),"
    " TBEGIN double precision, TEND double precision, TQTY double precision)",
    "CREATE INDEX FILELIST_STA_CH_LCODE ON FILELIST (STA, CH, LCODE)",
]
STATIS_DDL = ("CREATE TABLE statis (id integer not null,sta varchar(6),chan varchar(8),lcode varchar(8),"
              "maxtime datetime,maxitime double,checktime datetime,flags integer,primary key (id))")

PLAIN_STATIONS = ["OBN", "ANN", "KUR", "ARU", "BRVK", "MAGD", "TIKS", "YAK", "ZLT", "ELNA",
                  "KLMV", "SEY", "NRIL", "PETK", "VORK", "TLY", "BLG", "MOX", "ANDR", "URAL"]
# codes that an ini file holds badly as a section or key are among the odd ones
ODD_STATIONS = ["obn", "OBN ", " KUR", "ОБН", "Ясн", "O'B", 'A"B', "A;B", "", None, "LONGSTATION",
                "A*B", "X?Y", "ANN\tX", "Ж", "A=B", "[X]", "A]B", "A\nB", "A\\B", "A/B", "#AB", ";AB", " ",
                "%41", "A\rB", "€"]
PLAIN_CHANNELS = ["BHZ", "BHN", "BHE", "HHZ", "SHZ", "LHZ"]
ODD_CHANNELS = ["BH Z", "bhz", "БХЗ", "B'Z", "", None, "BHZ ", "B,Z", "B:Z", "LONGCHANNEL", "B=Z", "B[Z",
                "B\nZ", "B\\Z", ";BZ", "B_TYPE"]
LCODES = [None, None, None, "??", "??", "00", "00", "10", "", " 00", "00 ", "Ф1", "'x", "a:b", "  ", "NULL",
          "=", "0]", "_TYPE", "0\n0", "#0"]
TIME_ZONES = ["UTC", "Europe/Moscow", "Europe/Moscow", "Asia/Kamchatka", "Asia/Kolkata",
              "America/St_Johns", "Europe/Berlin", "Asia/Yekaterinburg", "Pacific/Chatham"]
LANGS = ["en", "en", "ru", "ru", "ru:UTF-8", "en:UTF-8", "ru:1251", "ru:cp866", "en:KOI8-R",
         "ru:UTF-16LE", 'ru:"UTF-8"', "ru:999", "RU", "rus", "de", "ru:", "en:850"]
SCHEDULES = [
    [],
    ["1h-15n"],
    ["1h-15n", "1d-1h"],
    ["6h-30n", "1d-2h", "1w-1d"],
    ["1h-15n", "3h-30n", "1d-1h", "1w-1d"],
    ["10n-1n", "1h-5n", "2h-10n", "4h-20n", "8h-40n", "1d-2h", "1w-1d", "1m-1w"],
    ["1H"],
    ["2d12h"],
    ["1.5h", "1,5d-2h"],
    ["1h", "", "1d"],
    ["30s-10", "1h-0"],
    ["1y-1m"],
    ["08", "010-1n"],
]
TO_LISTS = [
    None, "", "ops@nelta.example", "ops@nelta.example", "ops@nelta.example", "ops@nelta.example;duty@nelta.example",
    "ops@nelta.example;duty@nelta.example",
    "ops@nelta.example, duty@nelta.example chief@nelta.example",
    '"ops@nelta.example;duty@nelta.example"', "ops@nelta.example;;duty@nelta.example",
    "Дежурный@nelta.example", " ; ",
]
SUBJECTS = [None, None, "", "Halvex ALERT", "Тревога Halvex", "ALERT: data", "Ärger", "x" * 90]
FROMS = [None, None, None, "halvex@nelta.example", "halvex@nelta.example", "Halvex <halvex@nelta.example>",
         "халвекс@nelta.example"]


class Scenario:
    """Everything one scenario does, made from (seed, index) alone."""

    def __init__(self, seed, index):
        self.index = index
        self.rng = random.Random("%s/%d" % (seed, index))
        self.tags = []
        self.files = {}          # relative path -> bytes, before the first run
        self.sql = []            # statements of the first database; None: no database file
        self.steps = []          # one dict per run
        self.tz = "UTC"
        self.lc_all = "C.UTF-8"
        self.ini_name = "halvex.ini"
        self.draws = False
        self.make()

    # -- helpers ----------------------------------------------------------

    def pick(self, items):
        return items[self.rng.randrange(len(items))]

    def chance(self, p):
        return self.rng.random() < p

    # -- the whole scenario -----------------------------------------------

    def make(self):
        r = self.rng
        self.tz = self.pick(TIME_ZONES)
        self.lc_all = self.pick(["C.UTF-8", "C.UTF-8", "C", "POSIX"])
        self.clock0 = self.make_clock()
        kind = r.random()
        if kind < 0.03:
            self.make_help()
        elif kind < 0.08:
            self.make_config_error()
        else:
            self.make_check()
        self.tags.insert(0, "tz=%s" % self.tz)

    def make_clock(self):
        r = self.rng
        base = 1774941630  # 31.03.2026 07:20:30 UTC
        form = r.random()
        if form < 0.15:
            # just before midnight UTC: the day (and the day log) changes between runs
            clock = (base // DAY + r.randrange(-20, 20)) * DAY - r.randrange(1, 400)
        elif form < 0.22:
            # around the change to summer time in Europe (29.03.2026 01:00 UTC)
            clock = 1774746000 + r.randrange(-5400, 5400)
        elif form < 0.25:
            clock = 2240611200 + r.randrange(0, DAY)  # 2041, past 32-bit seconds
        else:
            clock = base + r.randrange(-40 * DAY, 40 * DAY)
        if self.chance(0.35):
            clock += self.pick([0.25, 0.5, 0.999, 0.001, 0.125])
        return clock

    def make_help(self):
        args = self.pick([["-?"], ["-?", "-t1"], ["-lang=ru", "-?"], ["-?", "-sta"], ["-lang=ru:UTF-8", "-?", "-stini"],
                          ["/?"], ["-?", "-nosuch"], ["-lang=en:KOI8-R", "-?", "-maxlogsize"], ["-?", "-lockwait"]])
        self.tags.append("help")
        self.sql = None
        self.steps.append({"clock": self.clock0, "args": args, "smtp": [], "edits": []})

    def make_config_error(self):
        self.sql = list(SCHEMA) + ["INSERT INTO SITECHAN VALUES ('OBN','BHZ',NULL)"]
        ini = {"SYSTEM": [], "DATABASE": [], "MAIL": [("MS", "127.0.0.1")], "LOG": []}
        args = []
        error = self.pick(["sta-syntax", "no-sta", "tstart", "tend", "tbegin", "tqty", "stafile", "groups0",
                           "groups-text", "sta-quote"])
        self.tags.append("config-error:" + error)
        if error == "sta-syntax":
            args.append("-sta=" + self.pick(["OBN BHZ", "OBN:BHZ:00:", "OBN::", ";;", "OBN:BHZ,,BHN", "*:"]))
        elif error == "no-sta":
            pass
        elif error == "tstart":
            ini["SYSTEM"] += [("STA", "*"), ("TSTART", self.pick(["abc", "-", "12:xx", "2024.13.45 99:99:99"]))]
        elif error == "tend":
            ini["SYSTEM"] += [("STA", "*")]
            args.append("-tend=" + self.pick(["zz", "+-"]))
        elif error == "tbegin":
            ini["SYSTEM"] += [("STA", "*"), ("TBEGIN", self.pick(["x", "1e"]))]
        elif error == "tqty":
            ini["SYSTEM"] += [("STA", "*"), ("TQTY", "abc")]
        elif error == "stafile":
            args.append("-sta=@missing.ini")
        elif error == "groups0":
            ini["SYSTEM"] += [("GROUPS", "0")]
        elif error == "groups-text":
            ini["SYSTEM"] += [("GROUPS", "two")]
        elif error == "sta-quote":
            args.append("-sta='OBN")
        lang = self.pick(LANGS)
        args.insert(0, "-lang=" + lang)
        self.files[self.ini_name] = self.ini_bytes(ini, {}, crlf=self.chance(0.5))
        self.steps.append({"clock": self.clock0, "args": args, "smtp": [], "edits": []})

    # -- the main kind: a check over a network ------------------------------

    def make_check(self):
        clock = self.clock0
        self.make_span()
        network = self.make_network(clock)
        ini = {"SYSTEM": [], "DATABASE": [], "MAIL": [], "LOG": [], "STATS": []}
        cmd = []

        def option(section, key, value, on_line=None):
            """An option in the ini or on the command line (value None: a flag alone)."""
            if on_line is None:
                on_line = self.chance(0.35)
            if on_line:
                prefix = "/" if self.chance(0.1) else "-"
                cmd.append(prefix + key.lower() + ("" if value is None else "=" + value))
            else:
                ini[section].append((key if not self.chance(0.05) else key.lower(), "" if value is None else value))
                if self.chance(0.06):
                    # the command line over the ini: empty keeps the ini's (or the default), a flag's 0 turns it
                    # off; a log limit stays what it was (a drawing run must not trim by size, see the header)
                    other = ["", value or ""] if key == "MAXLOGSIZE" else ["", "", "0", "1", value or ""]
                    cmd.append("-" + key.lower() + "=" + self.pick(other))
                    self.tags.append("both:" + key)

        if self.chance(0.1):
            self.ini_name = self.pick(["conf/halvex.ini", "my.ini", "conf/конфиг.ini"])
            cmd.append("-ini=" + self.ini_name)
            self.tags.append("ini=" + self.ini_name)
        lang = self.pick(LANGS)
        option("SYSTEM", "LANG", lang, on_line=self.chance(0.6))
        self.tags.append("lang=" + lang)
        self.make_sta(network, option)
        for key, value in self.span_options:
            option("SYSTEM", key, value)
        schedule = self.pick(SCHEDULES)
        for number, pair in enumerate(schedule, 1):
            option("SYSTEM", "T%d" % number, pair)
        if schedule:
            self.tags.append("T1..T%d" % len(schedule))
        tfuture = self.pick([None, None, "", "15n", "3h", "1d", "abc"])
        if tfuture is not None:
            option("SYSTEM", "TFUTURE", tfuture if tfuture else None)
            self.tags.append("tfuture")
        verbosity = self.pick([None, "0", "1", "2", "2", "abc"])
        if verbosity is not None:
            option("SYSTEM", "V", verbosity)
            self.tags.append("v=" + verbosity)
        if self.chance(0.1):
            option("DATABASE", "USE_TEND", self.pick([None, "1", "true", "0", "yes"]))
            self.tags.append("use_tend")
        self.make_database_options(option)
        self.make_statis(option, clock)
        self.make_mail_options(option)
        self.make_drawing(option, ini)
        self.make_log_options(option, clock)
        if self.chance(0.04):
            cmd.append(self.pick(["-nosuch=1", "-STA=*", "-sta=OBN", "--sta=*", "-t9=1h", "sta=*", "-"]))
            self.tags.append("odd-arg:" + cmd[-1])

        marks = self.make_marks(network, clock)
        self.files[self.ini_name] = self.ini_bytes(ini, marks, crlf=self.chance(0.3))
        if self.chance(0.05):
            self.files[self.ini_name + ".saving-Ab12Cd"] = b"[SYSTEM]\r\nSTA=*\r\n"
            self.tags.append("left-save")
        if self.chance(0.05):
            self.files[self.ini_name + ".lock"] = b""
        if self.chance(0.03):
            self.files[self.ini_name] += b"\x00\xff[bad\nnokey\n=value\n[SYSTEM]\nSTA\n[\n]\n"
            self.tags.append("ini-garbage")
        elif self.chance(0.015):
            self.files[self.ini_name] = None  # a directory where the ini should be
            self.tags.append("ini-directory")
        elif self.chance(0.04):
            # a byte-order mark: the rest is read as UTF-8, so its Windows-1251 letters are not
            bom = b"\xef\xbb\xbf"
            if self.chance(0.5):
                self.files[self.ini_name] = bom + self.files[self.ini_name].decode("cp1251").encode("utf-8")
                self.tags.append("ini-utf8")
            else:
                self.files[self.ini_name] = bom + self.files[self.ini_name] + b"\n[A]\nk=\xff\n"
                self.tags.append("ini-bad-utf8")

        runs = self.pick([1, 2, 2, 3, 3, 3])
        self.steps.append({"clock": clock, "args": list(cmd), "smtp": self.make_smtp(), "edits": []})
        for _ in range(runs - 1):
            clock = clock + self.pick([1, 60, 300, 300, 900, 1800, HOUR, 3 * HOUR, 25 * HOUR, 8 * DAY])
            edits = self.make_edits(network, clock)
            step = {"clock": clock, "args": list(cmd), "smtp": self.make_smtp(), "edits": edits}
            if self.chance(0.05):
                # another run holds the ini's lock all through this one
                step["hold_lock"] = True
                step["args"].append("-lockwait=" + self.pick(["0", "1", "0"]))
                self.tags.append("lock-held")
            self.steps.append(step)
        self.tags.append("%d runs" % runs)

    def make_span(self):
        """The span's options and, where they say so plainly, its ends relative to now."""
        form = self.pick(["relative", "relative", "short", "default", "tqty", "tbegin", "absolute", "m0",
                          "odd", "swapped", "past", "dates", "m0-tbegin", "seconds"])
        self.span = None
        if form == "relative":
            self.span_options = [("TSTART", "-2:0:0"), ("TEND", "+10:0")]
            self.span = (-7200, 600)
        elif form == "short":
            self.span_options = [("TSTART", "-10:00"), ("TEND", "+0")]
            self.span = (-600, 0)
        elif form == "default":
            self.span_options = []
            self.span = (-DAY, 0)
        elif form == "tqty":
            self.span_options = [("TQTY", "-3600")]
            self.span = (-3600, 0)
        elif form == "tbegin":
            self.span_options = [("TBEGIN", "-7200"), ("TQTY", "7800")]
            self.span = (-7200, 600)
        elif form == "absolute":
            start = time.gmtime(int(self.clock0) - 3 * DAY)
            end = time.gmtime(int(self.clock0) + HOUR)
            self.span_options = [("TSTART", time.strftime("%Y.%m.%d %H:%M:%S", start)),
                                 ("TEND", time.strftime("%Y.%m.%d %H:%M:%S", end))]
        elif form == "m0":
            self.span_options = [("M0", "1"), ("TSTART", "-1"), ("TEND", "+0")]
        elif form == "odd":
            self.span_options = [(self.pick(["TSTART", "TEND"]),
                                  self.pick(["-1 -12:00:00", "-1.0", "0.0.5", "23 12:45:10", "12:30", "-1 12:00:00",
                                             "2000.11.23 -1:0:0", "+0"])),
                                 ("TQTY", self.pick(["-3600", "3600,5", "1.5e3"]))]
        elif form == "swapped":
            self.span_options = [("TSTART", "+10:0"), ("TEND", "-2:0:0")]
            self.span = (-7200, 600)
        elif form == "dates":
            self.span_options = [("TSTART", "2026.03.01"), ("TEND", self.pick(["2026.04.01", "4.1", "2026.3.31 23:59:59"]))]
        elif form == "m0-tbegin":
            self.span_options = [("M0", self.pick(["1", "true", ""])), ("TBEGIN", self.pick(["-3600", "-86400", "0"])),
                                 ("TQTY", self.pick(["86400", "-3600", "90000"]))]
        elif form == "seconds":
            self.span_options = [("TBEGIN", self.pick(["%.1f" % (self.clock0 - 7200), "-7200,5", "010", "-7200.25"])),
                                 ("TQTY", self.pick(["7800", "7800,75", "1e3", "+7800"]))]
        else:
            self.span_options = [("TBEGIN", "-200000000")]
        self.tags.append("span=" + form)

    def make_network(self, clock):
        """SITECHAN rows and FILELIST rows; returns the channels as dicts."""
        r = self.rng
        size = r.random()
        count = r.randrange(150, 300) if size < 0.01 else r.randrange(30, 60) if size < 0.05 else r.randrange(1, 9)
        stations = []
        pool = list(PLAIN_STATIONS)
        r.shuffle(pool)
        for number in range(count):
            if self.chance(0.15):
                stations.append(self.pick(ODD_STATIONS))
            else:
                stations.append(pool[number % len(pool)] + ("" if number < len(pool) else str(number)))
        network = []
        for sta in stations:
            lcode = self.pick(LCODES)
            channels = list(PLAIN_CHANNELS[:r.randrange(1, 4)])
            if self.chance(0.12):
                channels.append(self.pick(ODD_CHANNELS))
            for chan in channels:
                network.append({"sta": sta, "chan": chan, "lcode": lcode if not self.chance(0.1) else self.pick(LCODES),
                                "state": self.pick(["current", "current", "current", "stale", "stale", "old",
                                                    "never", "future", "near-future", "ancient", "edge", "odd"])})
        self.sql = list(SCHEMA)
        for channel in network:
            self.sql.append(("INSERT INTO SITECHAN VALUES (?,?,?)",
                             (channel["sta"], channel["chan"], channel["lcode"])))
            if self.chance(0.05):
                self.sql.append(("INSERT INTO SITECHAN VALUES (?,?,?)",
                                 (channel["sta"], channel["chan"], channel["lcode"])))
                self.tags.append("duplicate-row")
            self.add_files(channel, clock)
        if self.chance(0.1):
            # rows of channels that SITECHAN does not list
            self.sql.append(("INSERT INTO FILELIST VALUES (?,?,?,?,?,?)",
                             ("GHOST", "BHZ", None, clock - 600, clock, 600.0)))
        self.tags.append("%d channels" % len(network))
        return network

    def add_files(self, channel, clock, state=None):
        r = self.rng
        state = state or channel["state"]
        if state == "never":
            return
        if state == "current":
            last = clock - r.uniform(1, 590)
        elif state == "stale":
            last = clock - r.uniform(700, 3 * HOUR)
        elif state == "old":
            last = clock - r.uniform(3 * HOUR, 20 * DAY)
        elif state == "future":
            last = clock + r.uniform(20 * 60, 3 * DAY)
        elif state == "near-future":
            last = clock + r.uniform(1, 900)
        elif state == "ancient":
            last = clock - r.uniform(100 * DAY, 3 * 365 * DAY)
        elif state == "edge" and self.span:
            last = clock + self.span[self.rng.randrange(2)] + self.pick([0, 0, -0.001, 0.001, -1, 1])
        elif state == "odd":
            odd = self.pick(["text", "zero", "negative", "huge", "null"])
            values = {"text": ("abc", "def", "1"), "zero": (0, 0, 0), "negative": (-100.5, -50, 50.5),
                      "huge": (1e12, 1e12 + 60, 60), "null": (None, None, None)}[odd]
            self.sql.append(("INSERT INTO FILELIST VALUES (?,?,?,?,?,?)",
                             (channel["sta"], channel["chan"], channel["lcode"]) + values))
            return
        else:
            last = clock - r.uniform(1, 590)
        if self.chance(0.4):
            last = round(last)
        elif self.chance(0.5):
            last = round(last, 3)
        lcode = channel["lcode"]
        if self.chance(0.2):
            # NULL and ?? stand for each other in the data files
            lcode = {None: "??", "??": None}.get(lcode, self.pick([None, "??", "00"]))
        for number in range(r.randrange(1, 4)):
            qty = self.pick([60.0, 600.0, 3600.0, 0.5, 1800.25])
            end = last - number * qty * 1.5
            tend = end if not self.chance(0.3) else end + self.pick([-30, 45, 0.5, 7200])
            self.sql.append(("INSERT INTO FILELIST VALUES (?,?,?,?,?,?)",
                             (channel["sta"], channel["chan"], lcode, end - qty, tend, qty)))

    def make_sta(self, network, option):
        form = self.pick(["*", "*", "*", "list", "wild", "quoted", "file", "groups", "null", "chan-only"])
        known = [c for c in network if c["sta"] and re.fullmatch(r"[A-Z0-9]+", c["sta"])
                 and c["chan"] and re.fullmatch(r"[A-Z0-9]+", c["chan"])]
        if form == "list" and known:
            chosen = self.rng.sample(known, min(len(known), self.rng.randrange(1, 4)))
            parts = []
            for c in chosen:
                part = c["sta"]
                if self.chance(0.6):
                    part += ":" + c["chan"]
                    if self.chance(0.4):
                        part += ":" + ("NULL" if c["lcode"] is None else c["lcode"] if c["lcode"] else "??")
                parts.append(part)
            value = self.pick([";", " ; ", ";"]).join(parts)
        elif form == "wild":
            value = self.pick(["A*", "*:BH?", "?N*:BHZ,BHN", "K*;OBN", "*:BHZ;OBN", "O*:BHZ:NULL", "*N:*"])
        elif form == "quoted":
            value = self.pick(['"OBN":"BHZ"', "'OBN'", "\"O'B\"", "OBN:BHZ:\"??\"", "'A;B'", "*:BHZ:\"00\""])
        elif form == "file":
            value = "@stations.ini"
            groups = self.rng.randrange(1, 4)
            lines = ["[SYSTEM]", "GROUPS=%d" % groups]
            for g in range(1, groups + 1):
                lines.append("[GROUP%d]" % g)
                if self.chance(0.9):
                    lines.append("STATION=" + self.pick(PLAIN_STATIONS[:6] + ["*", "ОБН"]))
                if self.chance(0.6):
                    lines.append("CHAN=" + self.pick(["BHZ", "BHZ,BHN", "BH?"]))
                    if self.chance(0.5):
                        lines.append("LCODE=" + self.pick(['"??"', "00", "NULL", "'00'"]))
            self.files["stations.ini"] = ("\r\n".join(lines) + "\r\n").encode("cp1251")
        elif form == "groups":
            self.groups = self.rng.randrange(1, 4)
            self.tags.append("sta=groups")
            return
        elif form == "null":
            value = "*:BHZ:NULL" if self.chance(0.5) else "OBN:BHZ:NULL;ANN::??"
        elif form == "chan-only":
            value = "*:" + self.pick(["BHZ", "BHZ,BHN", "bhz", "БХЗ"])
        else:
            value = "*"
        self.tags.append("sta=" + value)
        option("SYSTEM", "STA", value)

    def make_database_options(self, option):
        source = self.pick(["default", "default", "default", "named", "upper", "missing"])
        if source == "named":
            option("DATABASE", "ODBC", "nelta")
        elif source == "upper":
            option("DATABASE", "ODBC", "stats")
        elif source == "missing":
            option("DATABASE", "ODBC", self.pick(["nosuch", "nelta2", "Нельта"]))
            self.tags.append("unknown-source")
        if self.chance(0.3):
            option("DATABASE", "USER", self.pick(["nelta", "halvex", "оператор", ""]))
        if self.chance(0.3):
            option("DATABASE", "PASSWORD", self.pick(["secret", "", "p;w=d"]))

    def make_statis(self, option, clock):
        if not self.chance(0.4):
            return
        option("DATABASE", "USESTAT", self.pick([None, "1", "true"]))
        self.tags.append("usestat")
        if self.chance(0.4):
            old = self.rng.randrange(3, 40)
            self.sql.append(STATIS_DDL)
            for number in range(1, old + 1):
                checked = clock - self.pick([30, 40, 60, 100]) * DAY + number * 60
                self.sql.append(("INSERT INTO statis VALUES (?,?,?,?,?,?,?,?)",
                                 (number, "OBN", "BHZ", None, time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(checked - 60)),
                                  float(int(checked - 60)), time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(checked)), 1)))
            self.tags.append("statis=%d" % old)
        elif self.chance(0.1):
            self.sql.append("CREATE TABLE statis (id integer, sta text)")
            self.tags.append("statis-odd")
        if self.chance(0.6):
            option("SYSTEM", "TSTBEGIN", self.pick(["-7", "-20", "-1.0", "2000.01.01", "abc", "-0:0:1"]))
            maxdel = self.pick([None, "0", "3", "10", "1000", "-1", "abc"])
            if maxdel is not None:
                option("SYSTEM", "MAXDEL", maxdel)
                self.tags.append("maxdel=" + maxdel)

    def make_mail_options(self, option):
        to = self.pick(TO_LISTS)
        if to is not None:
            option("MAIL", "TO", to)
        self.tags.append("to=%s" % ("-" if to is None else len(re.findall("@", to))))
        self.mail_server = self.pick(["127.0.0.1"] * 6 + ["127.0.0.2", "localhost", None])
        if self.mail_server is not None:
            option("MAIL", "MS", self.mail_server)
        if self.mail_server != "127.0.0.1":
            self.tags.append("ms=%s" % (self.mail_server or "default"))
        sender = self.pick(FROMS)
        if sender is not None:
            option("MAIL", "FROM", sender)
        subject = self.pick(SUBJECTS)
        if subject is not None:
            option("MAIL", "SUB", subject)
        if self.chance(0.35):
            option("MAIL", "UM", self.pick([None, "1", "true", "0"]))
            self.tags.append("um")
        if self.chance(0.6):
            option("MAIL", "RESTORE", self.pick([None, "1", "1", "1", "0", "on"]))
            self.tags.append("restore")
        if self.chance(0.2):
            option("MAIL", "ADMTO", self.pick(["dba@nelta.example", "", "dba@nelta.example;ops@nelta.example"]))

    def make_log_options(self, option, clock):
        r = self.rng
        self.log_name = "halvex.log"
        where = self.pick(["default", "default", "named", "subdir", "cyrillic", "dir", "dir-missing"])
        if where == "named":
            self.log_name = "run.log"
            option("LOG", "LOG", "./run.log")
        elif where == "subdir":
            self.log_name = "logs/halvex.log"
            option("LOG", "LOG", "logs/halvex.log")
            if self.chance(0.7):
                self.files["logs/.keep"] = b""
        elif where == "cyrillic":
            self.log_name = "журнал.log"
            option("LOG", "LOG", "журнал.log")
        elif where in ("dir", "dir-missing"):
            self.log_name = None
            option("LOG", "DIR", "./daylogs")
            if where == "dir":
                for days in sorted(r.sample(range(0, 40), r.randrange(0, 6))):
                    stamp = time.strftime("%Y_%m_%d", time.gmtime(int(clock) - days * DAY))
                    self.files["daylogs/%s.log" % stamp] = self.old_log(clock - days * DAY, r.randrange(5, 200))
                self.files["daylogs/notes.txt"] = b"not a day log\n"
                if self.chance(0.3):
                    self.files["daylogs/2020_01_01_extra.log"] = b"old\n"
        self.tags.append("log=" + where)
        limits = [None, None, "2d", "1d", "7d", "0d", "d", "1.5d"]
        if not self.draws:
            # the drawing's progress lines vary in number (see the header),
            # so only the runs that do not draw trim their log by size
            limits += ["16k", "20k", "1", "abc", "1.5m", "64K", "16k"]
        limit = self.pick(limits)
        if limit is not None:
            option("LOG", "MAXLOGSIZE", limit)
            self.tags.append("maxlogsize=" + limit)
        if self.log_name and self.chance(0.5):
            self.files[self.log_name] = self.old_log(clock, r.randrange(50, 600))
            self.tags.append("old-log")

    def old_log(self, clock, lines):
        """Log lines from earlier runs, stamped over the days before clock, some unstamped."""
        out = []
        start = clock - self.rng.randrange(1, 12) * DAY
        step = (clock - start) / max(lines, 1)
        for number in range(lines):
            t = time.gmtime(int(start + number * step))
            if self.chance(0.05):
                out.append("  a line without a stamp %d" % number)
            else:
                out.append("%s #[HALVEX] Station OBN, channel BHZ, location code NULL: no data (%d)#"
                           % (time.strftime("%H:%M:%S %d.%m.%Y", t), number))
        text = "\r\n".join(out) + ("\r\n" if self.chance(0.8) else "")
        return text.encode("cp1251")

    def make_drawing(self, option, ini):
        if not self.chance(0.25):
            return
        self.draws = True
        option("SYSTEM", "STDR", self.pick([None, "1", "true"]))
        option("SYSTEM", "STLIB", self.pick(["./lib/halvexdl", "./lib/halvexdl", "./lib/libhalvexdl.so",
                                             "lib/halvexdl", "./nolib/halvexdl"]))
        self.tags.append("stdr")
        if self.chance(0.4):
            option("SYSTEM", "STINI", "./stat.ini")
            lines = ["[STATS]", "DIR=" + self.pick(["./pages", "./stats", "pages/site"]),
                     "TITLE=" + self.pick(["Nelta", "Сеть Нельта", ""]), "SPAN=" + self.pick(["7d", "30d", "1d", "x"]),
                     "[system]", "lang=" + self.pick(["en", "ru"]), "[DATABASE]", "ODBC=nelta"]
            self.files["stat.ini"] = ("\r\n".join(lines) + "\r\n").encode("cp1251")
        else:
            if self.chance(0.6):
                ini["STATS"].append(("DIR", self.pick(["./stats", "./site"])))
            if self.chance(0.5):
                ini["STATS"].append(("TITLE", self.pick(["Simulated Nelta", "Нельта"])))
            if self.chance(0.3):
                ini["STATS"].append(("SPAN", self.pick(["1d", "7d"])))
        if self.chance(0.1):
            self.files["stats/foreign.txt"] = b"someone else's file\n"
            self.tags.append("foreign-site")

    def make_marks(self, network, clock):
        """Stored marks and states of earlier runs: section -> [(key, value)]."""
        marks = {}
        if self.chance(0.3):
            return marks
        for c in network:
            if c["sta"] is None or not self.chance(0.6):
                continue
            key = "%s:%s" % (c["chan"] or "", "" if c["lcode"] is None else c["lcode"])
            kind = self.pick(["old", "new", "future", "now", "garbage", "fraction"])
            value = {
                "old": lambda: "%d" % (clock - self.rng.randrange(2 * HOUR, 30 * DAY)),
                "new": lambda: "%d" % (clock - self.rng.randrange(0, 900)),
                "future": lambda: "%d" % (clock + self.rng.randrange(HOUR, 2 * DAY)),
                "now": lambda: ("%.3f" % clock).rstrip("0").rstrip("."),
                "garbage": lambda: self.pick(["abc", "", "-5", "1e10", "1774941630,5", "99999999999999999999"]),
                "fraction": lambda: "%.3f" % (clock - self.rng.uniform(60, 5 * HOUR)),
            }[kind]()
            entries = marks.setdefault(c["sta"], [])
            if self.chance(0.9):
                entries.append((key, value))
            state = self.pick(["0", "1", "2", "0", "1", "2", None, "x", "3", "-1", "1.0"])
            if state is not None:
                entries.append((key + "_TYPE", state))
        if self.chance(0.1):
            marks["NOSUCH"] = [("BHZ:", "%d" % (clock - DAY)), ("BHZ:_TYPE", "0")]
        if marks:
            self.tags.append("marks")
        return marks

    def make_smtp(self):
        """The mail server's answers for one run: (stage, transaction, recipient, reply)."""
        if not self.chance(0.35):
            return []
        rules = []
        for _ in range(self.rng.randrange(1, 3)):
            stage = self.pick(["rcpt", "rcpt", "data", "data", "mail"])
            reply = self.pick(["550 5.1.1 mailbox unavailable", "451 4.3.0 try again later",
                               "554 5.7.1 rejected", "452 4.2.2 over quota", "421 4.3.2 closing"])
            # transaction 0 is every one of the run
            rules.append((stage, self.pick([0, 1, 1, 2]), self.pick([1, 1, 2]), reply))
        self.tags.append("smtp-refusing")
        return rules

    def make_edits(self, network, clock):
        """What changes before a later run: data, the station table, the ini."""
        edits = []
        for c in network:
            if c["state"] in ("stale", "old", "never", "ancient") and self.chance(0.4):
                edits.append(("sql", "INSERT INTO FILELIST VALUES (?,?,?,?,?,?)",
                              (c["sta"], c["chan"], c["lcode"], clock - 700.5, clock - 100.5, 600.0)))
            elif c["state"] in ("future", "near-future") and self.chance(0.4):
                edits.append(("sql", "DELETE FROM FILELIST WHERE STA IS ? AND CH IS ? AND TBEGIN+TQTY > ?",
                              (c["sta"], c["chan"], clock)))
            elif c["state"] == "current" and self.chance(0.3):
                edits.append(("sql", "INSERT INTO FILELIST VALUES (?,?,?,?,?,?)",
                              (c["sta"], c["chan"], c["lcode"], clock - 660, clock - 60, 600.0)))
        if self.chance(0.1):
            edits.append(("sql", "INSERT INTO SITECHAN VALUES (?,?,?)", ("NEW", "BHZ", None)))
        if self.chance(0.1) and network:
            c = self.pick(network)
            edits.append(("sql", "DELETE FROM SITECHAN WHERE STA IS ?", (c["sta"],)))
        if self.chance(0.15):
            key, value = self.pick([("RESTORE", "1"), ("UM", "1"), ("TO", "ops@nelta.example"),
                                    ("TO", ""), ("RESTORE", "0"), ("USESTAT", "1"), ("V", "2")])
            section = {"RESTORE": "MAIL", "UM": "MAIL", "TO": "MAIL", "USESTAT": "DATABASE", "V": "SYSTEM"}[key]
            edits.append(("ini-set", section, key, value))
        if self.chance(0.05):
            edits.append(("ini-append", "\r\n[OBN]\r\nBHZ:=garbage\r\nBHZ:_TYPE=7\r\n"))
        if self.chance(0.05):
            edits.append(("remove", self.ini_name))
        return edits

    def ini_bytes(self, ini, marks, crlf):
        lines = []
        if getattr(self, "groups", None):
            ini.setdefault("SYSTEM", []).append(("GROUPS", str(self.groups)))
        for section, entries in ini.items():
            if not entries:
                continue
            lines.append("[%s]" % (section if not self.chance(0.05) else section.lower()))
            if self.chance(0.1):
                lines.append("; written by compare_runs.py")
            for key, value in entries:
                lines.append("%s=%s" % (key, value))
            lines.append("")
        if getattr(self, "groups", None):
            for g in range(1, self.groups + 1):
                lines.append("[GROUP%d]" % g)
                if self.chance(0.9):
                    lines.append("STATION=" + self.pick(PLAIN_STATIONS[:5] + ["*"]))
                if self.chance(0.5):
                    lines.append("CHAN=" + self.pick(["BHZ", "BHZ,BHN"]))
                    if self.chance(0.5):
                        lines.append("LCODE=" + self.pick(['"??"', "00", "NULL"]))
                lines.append("")
        for section, entries in marks.items():
            lines.append("[%s]" % section)
            for key, value in entries:
                lines.append("%s=%s" % (key, value))
            lines.append("")
        text = ("\r\n" if crlf else "\n").join(lines)
        return text.encode("cp1251", errors="replace")

    def describe(self):
        return " ".join(dict.fromkeys(self.tags))


# ---------------------------------------------------------------------------
# The mail server of a worker


class MailPeer:
    """An aiosmtpd server on 127.0.0.1:25 whose answers are set per run, and
    which keeps every connection's bytes both ways and every mail's data."""

    def __init__(self):
        from aiosmtpd.controller import Controller
        from aiosmtpd.smtp import SMTP

        peer = self
        self.lock = threading.Lock()
        self.idle = threading.Condition(self.lock)
        self.reset([])

        class Handler:
            async def handle_MAIL(self, server, session, envelope, address, options):
                with peer.lock:
                    peer.transactions += 1
                    envelope.cmp_number = peer.transactions
                    envelope.cmp_rcpts = 0
                    reply = peer.reply("mail", envelope.cmp_number, 0)
                if reply:
                    return reply
                envelope.mail_from = address
                envelope.mail_options.extend(options)
                return "250 OK"

            async def handle_RCPT(self, server, session, envelope, address, options):
                with peer.lock:
                    envelope.cmp_rcpts = getattr(envelope, "cmp_rcpts", 0) + 1
                    reply = peer.reply("rcpt", getattr(envelope, "cmp_number", 0), envelope.cmp_rcpts)
                if reply:
                    return reply
                envelope.rcpt_tos.append(address)
                envelope.rcpt_options.extend(options)
                return "250 OK"

            async def handle_DATA(self, server, session, envelope):
                with peer.lock:
                    reply = peer.reply("data", getattr(envelope, "cmp_number", 0), 0) or "250 OK"
                    peer.mails.append({"from": envelope.mail_from, "to": list(envelope.rcpt_tos),
                                       "data": bytes(envelope.original_content or b""), "reply": reply})
                return reply

        class RecordingSMTP(SMTP):
            def connection_made(self, transport):
                self.cmp_session = {"in": bytearray(), "out": bytearray()}
                with peer.lock:
                    peer.sessions.append(self.cmp_session)
                    peer.open += 1
                super().connection_made(transport)

            def data_received(self, data):
                self.cmp_session["in"] += data
                super().data_received(data)

            async def push(self, status):
                raw = status.encode("utf-8") if isinstance(status, str) else status
                self.cmp_session["out"] += raw + b"\r\n"
                await super().push(status)

            def connection_lost(self, error):
                super().connection_lost(error)
                with peer.lock:
                    peer.open -= 1
                    peer.idle.notify_all()

        class RecordingController(Controller):
            def factory(self):
                return RecordingSMTP(self.handler, hostname="mx.compare.test", ident="compare-runs")

        self.controller = RecordingController(Handler(), hostname="127.0.0.1", port=25)
        self.controller.start()

    def reply(self, stage, transaction, rcpt):
        for rule_stage, rule_transaction, rule_rcpt, reply in self.rules:
            if rule_stage != stage:
                continue
            if rule_transaction not in (0, transaction):
                continue
            if stage == "rcpt" and rule_rcpt != rcpt:
                continue
            return reply
        return None

    def reset(self, rules):
        with self.lock:
            self.rules = list(rules)
            self.sessions = []
            self.mails = []
            self.transactions = 0
            self.open = getattr(self, "open", 0)

    def take(self):
        """Waits until the program's connections are closed; the run's record."""
        with self.lock:
            deadline = time.monotonic() + 5
            while self.open > 0 and time.monotonic() < deadline:
                self.idle.wait(0.05)
            sessions = [{"in": bytes(s["in"]), "out": bytes(s["out"])} for s in self.sessions]
            return sessions, list(self.mails)

    def stop(self):
        self.controller.stop()


# ---------------------------------------------------------------------------
# Running one side


class Worker:
    def __init__(self, base, number, own_network):
        self.base = base
        self.number = number
        if own_network:
            enter_private_network()
        self.root = os.path.join(base, "w%d" % number)
        shutil.rmtree(self.root, ignore_errors=True)
        self.work = os.path.join(self.root, "run")
        self.etc = os.path.join(self.root, "etc")
        self.home = os.path.join(self.root, "home")
        self.template = os.path.join(self.root, "template.db")
        for path in (self.etc, self.home):
            os.makedirs(path)
        database = os.path.join(self.work, "nelta.db")
        with open(os.path.join(self.etc, "odbcinst.ini"), "w") as out:
            out.write("[SQLite3]\nDescription=SQLite3 ODBC driver\nDriver=%s\n" % SQLITE_ODBC)
        with open(os.path.join(self.etc, "odbc.ini"), "w") as out:
            for dsn in ("nelta", "stats"):
                out.write("[%s]\nDriver=SQLite3\nDatabase=%s\nTimeout=10000\nStepAPI=1\n\n" % (dsn, database))
        self.peer = MailPeer()

    def environment(self, scenario, clock):
        return {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "TZ": scenario.tz,
            "LC_ALL": scenario.lc_all,
            "ODBCSYSINI": self.etc,
            "ODBCINI": os.path.join(self.etc, "odbc.ini"),
            "LD_PRELOAD": FAKETIME_LIB,
            "FAKETIME": repr(float(clock)) if clock != int(clock) else "%d" % clock,
            "FAKETIME_FMT": "%s",
            "FAKETIME_DONT_FAKE_MONOTONIC": "1",
            "FAKETIME_NO_CACHE": "1",
        }

    def make_template(self, scenario):
        if os.path.exists(self.template):
            os.remove(self.template)
        if scenario.sql is None:
            return
        db = sqlite3.connect(self.template)
        for statement in scenario.sql:
            if isinstance(statement, tuple):
                db.execute(*statement)
            else:
                db.execute(statement)
        db.commit()
        db.close()

    def run_side(self, scenario, binary, library):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "lib"))
        os.symlink(library, os.path.join(self.work, "lib", "libhalvexdl.so"))
        if scenario.sql is not None:
            shutil.copyfile(self.template, os.path.join(self.work, "nelta.db"))
        for relative, content in scenario.files.items():
            path = os.path.join(self.work, relative)
            if content is None:
                os.makedirs(path)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content)
        results = []
        for step in scenario.steps:
            self.apply_edits(scenario, step["edits"])
            self.peer.reset(step["smtp"])
            held = None
            if step.get("hold_lock"):
                held = open(os.path.join(self.work, scenario.ini_name + ".lock"), "ab")
                fcntl.flock(held, fcntl.LOCK_EX)
            try:
                done = subprocess.run(LAUNCHER + [binary] + step["args"], cwd=self.work,
                                      env=self.environment(scenario, step["clock"]),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      timeout=RUN_TIMEOUT)
                code, out, err = done.returncode, done.stdout, done.stderr
            except subprocess.TimeoutExpired as timeout:
                code, out, err = "timeout", timeout.stdout or b"", timeout.stderr or b""
            finally:
                if held is not None:
                    held.close()
            sessions, mails = self.peer.take()
            results.append({"exit": code, "stdout": out, "stderr": err, "files": self.snapshot(),
                            "db": dump_database(os.path.join(self.work, "nelta.db")),
                            "sessions": sessions, "mails": mails})
        return results

    def apply_edits(self, scenario, edits):
        for edit in edits:
            if edit[0] == "sql":
                path = os.path.join(self.work, "nelta.db")
                if os.path.exists(path):
                    db = sqlite3.connect(path)
                    db.execute(edit[1], edit[2])
                    db.commit()
                    db.close()
            elif edit[0] == "ini-set":
                path = os.path.join(self.work, scenario.ini_name)
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        content = f.read()
                    with open(path, "wb") as f:
                        f.write(set_ini_key(content, edit[1], edit[2], edit[3]))
            elif edit[0] == "ini-append":
                path = os.path.join(self.work, scenario.ini_name)
                if not os.path.isdir(path):
                    with open(path, "ab") as f:
                        f.write(edit[1].encode("cp1251"))
            elif edit[0] == "remove":
                path = os.path.join(self.work, edit[1])
                if os.path.isfile(path):
                    os.remove(path)

    def snapshot(self):
        """Every file and directory below the working directory but the
        database and the library link: relative path -> (mode, bytes or None)."""
        files = {}
        for folder, dirs, names in os.walk(self.work):
            dirs.sort()
            relative_folder = os.path.relpath(folder, self.work)
            if relative_folder == "lib":
                dirs[:] = []
                continue
            for name in sorted(dirs) + sorted(names):
                path = os.path.join(folder, name)
                relative = os.path.normpath(os.path.join(relative_folder, name))
                if relative in ("nelta.db", "lib"):
                    continue
                info = os.lstat(path)
                if stat.S_ISREG(info.st_mode):
                    with open(path, "rb") as f:
                        files[relative] = (stat.S_IMODE(info.st_mode), f.read())
                elif stat.S_ISLNK(info.st_mode):
                    files[relative] = ("link", os.readlink(path).encode())
                else:
                    files[relative] = (stat.S_IMODE(info.st_mode) | 0o1000000, None)
        return files


def set_ini_key(content, section, key, value):
    """KEY=value in [SECTION] of an ini file's bytes (the key added where missing)."""
    newline = b"\r\n" if b"\r\n" in content else b"\n"
    lines = content.split(newline)
    current = None
    start = None
    for number, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith(b"[") and stripped.endswith(b"]"):
            if current == section.upper() and start is not None:
                break
            current = stripped[1:-1].decode("cp1251", "replace").upper()
            if current == section.upper():
                start = number
            continue
        if current == section.upper() and line.split(b"=", 1)[0].strip().upper() == key.encode():
            lines[number] = key.encode() + b"=" + value.encode("cp1251")
            return newline.join(lines)
    if start is None:
        lines[:0] = [b"[" + section.encode() + b"]", key.encode() + b"=" + value.encode("cp1251"), b""]
    else:
        lines.insert(start + 1, key.encode() + b"=" + value.encode("cp1251"))
    return newline.join(lines)


def dump_database(path):
    """The schema and every row of every table, values with their SQLite types."""
    if not os.path.exists(path):
        return None
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    db.text_factory = bytes
    out = {}
    for name, sql in db.execute("SELECT name, sql FROM sqlite_master ORDER BY type, name"):
        name = name.decode()
        rows = []
        if sql and sql.upper().startswith(b"CREATE TABLE"):
            for row in db.execute('SELECT * FROM "%s" ORDER BY rowid' % name.replace('"', '""')):
                rows.append(tuple((type(value).__name__, value) for value in row))
        out[name] = (sql, rows)
    db.close()
    return out


def enter_private_network():
    """A network namespace of this worker's own, below the comparison's."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(0x40000000) != 0:  # CLONE_NEWNET
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNET)")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


# ---------------------------------------------------------------------------
# Comparing


def line_split(data, wide):
    if not wide:
        return data.split(b"\n")
    lines, start = [], 0
    for offset in range(0, len(data) - 1, 2):
        if data[offset:offset + 2] == b"\n\x00":
            lines.append(data[start:offset])
            start = offset + 2
    lines.append(data[start:])
    return lines


def encoded_texts(texts, codec):
    # a letter that the console cannot show is written as "?"
    return [text.encode(codec, errors="replace") for text in texts]


def canonical_drawing(data, codec):
    """The drawing block with the main thread's progress lines in a fixed
    form (see the header): data unchanged when it holds no such block.

    The main thread prints the first stage's line when the drawing starts,
    completes it with "done in" once it sees the library reach the pages
    (or once the thread ended, when it never saw that), and only in the
    first case opens and completes the html stage's line.  A library line
    that comes while a stage line is open ends that line, and the stage's
    text is repeated in front of its "done in".  So: the open lines and the
    html stage's lines are dropped, and the first stage's completed line
    is put just before the line that says the thread stopped."""
    wide = codec.startswith("utf-16")
    newline = "\n".encode(codec)
    first, html = encoded_texts(FIRST_STAGE, codec), encoded_texts(HTML_STAGE, codec)
    done, stopped = encoded_texts(DONE_IN, codec), encoded_texts(STOPPED_TEXTS, codec)
    if not any(s in data for s in first):
        return data
    cr, hash_mark = "\r".encode(codec), "#".encode(codec)
    out, held, inside = [], [], False
    for line in line_split(data, wide):
        body = line[:-len(cr)] if line.endswith(cr) else line
        # a log line carries its stamp in front and "#" behind the text
        text = body[:-len(hash_mark)] if body.endswith(hash_mark) else body
        stage = next((s for s in first + html if s in text), None)
        if stage is not None:
            tail = text[text.index(stage) + len(stage):]
            if tail == b"" or any(tail.startswith(d) for d in done):
                inside = True
                if stage in first and tail != b"":
                    held.append(line)
                continue
        if inside and any(s in text for s in stopped):
            out.extend(held)
            held, inside = [], False
        out.append(line)
    out.extend(held)
    return newline.join(out)


# Every console encoding the scenarios give (-lang=ru:UTF-8 ...), and the
# log's; each finds only its own bytes, so all are applied to every output
# rather than guessing the one that -lang, or LANG in the ini, chose.
CODECS = ["cp866", "cp1251", "utf-8", "koi8-r", "cp850", "utf-16-le"]


def canonical(data):
    for codec in CODECS:
        data = canonical_drawing(data, codec)
    return data


def shows_stage(data, texts):
    return any(t in data for codec in CODECS for t in encoded_texts(texts, codec))


def looks_wide(data):
    """UTF-16 console output (-lang=ru:UTF-16LE), split at its own line ends."""
    return len(data) > 1 and data.count(b"\x00") * 3 > len(data)


def first_difference(a, b, wide=False):
    """A short text of where two byte strings part: line, and both lines."""
    la, lb = line_split(a, wide), line_split(b, wide)
    for number, (x, y) in enumerate(zip(la, lb), 1):
        if x != y:
            return "line %d: old %s | new %s" % (number, shorten(x), shorten(y))
    if len(la) != len(lb):
        number = min(len(la), len(lb)) + 1
        x = la[number - 1] if len(la) >= number else None
        y = lb[number - 1] if len(lb) >= number else None
        return "line %d: old %s | new %s" % (number, "(none)" if x is None else shorten(x),
                                              "(none)" if y is None else shorten(y))
    return "(same lines, different ends)"


def shorten(data, limit=160):
    text = repr(bytes(data))
    return text if len(text) <= limit else text[:limit] + "..."


def compare_runs(scenario, old, new):
    """Differences of one scenario: [(run, what, text)], and how many runs
    were equal only after the drawing block was put in order."""
    differences = []
    reordered = 0
    drawing = [0, 0, 0]  # drawing runs, of them showing the html stage: old, new
    for number, (a, b) in enumerate(zip(old, new), 1):
        raw_equal = True
        if shows_stage(a["stdout"], FIRST_STAGE):
            drawing[0] += 1
            drawing[1] += shows_stage(a["stdout"], HTML_STAGE)
            drawing[2] += shows_stage(b["stdout"], HTML_STAGE)
        if a["exit"] != b["exit"]:
            differences.append((number, "exit code", "old %s | new %s" % (a["exit"], b["exit"])))
        for stream in ("stdout", "stderr"):
            if a[stream] != b[stream]:
                raw_equal = False
                ca, cb = canonical(a[stream]), canonical(b[stream])
                if ca != cb:
                    differences.append((number, stream, first_difference(ca, cb, looks_wide(ca))))
        names = sorted(set(a["files"]) | set(b["files"]))
        for name in names:
            fa, fb = a["files"].get(name), b["files"].get(name)
            if fa == fb:
                continue
            if fa is None or fb is None:
                differences.append((number, "file " + name, "only %s has it" % ("old" if fb is None else "new")))
                continue
            if fa[0] != fb[0]:
                differences.append((number, "file " + name, "mode old %s | new %s" % (fa[0], fb[0])))
            if fa[1] != fb[1]:
                raw_equal = False
                ca, cb = canonical(fa[1] or b""), canonical(fb[1] or b"")
                if ca != cb:
                    differences.append((number, "file " + name, first_difference(ca, cb)))
        if a["db"] != b["db"]:
            da, db = a["db"] or {}, b["db"] or {}
            for table in sorted(set(da) | set(db)):
                ta, tb = da.get(table), db.get(table)
                if ta == tb:
                    continue
                if ta is None or tb is None:
                    differences.append((number, "table " + table, "only %s has it" % ("old" if tb is None else "new")))
                elif ta[0] != tb[0]:
                    differences.append((number, "table " + table, "schema old %s | new %s" % (ta[0], tb[0])))
                else:
                    ra, rb = ta[1], tb[1]
                    for row, (x, y) in enumerate(zip(ra, rb), 1):
                        if x != y:
                            differences.append((number, "table " + table, "row %d: old %s | new %s" % (row, x, y)))
                            break
                    else:
                        differences.append((number, "table " + table, "old %d rows | new %d rows" % (len(ra), len(rb))))
        ma, mb = a["mails"], b["mails"]
        if ma != mb:
            if len(ma) != len(mb):
                differences.append((number, "mails", "old %d mails | new %d mails" % (len(ma), len(mb))))
            for mail, (x, y) in enumerate(zip(ma, mb), 1):
                if x == y:
                    continue
                if x["data"] != y["data"]:
                    differences.append((number, "mail %d" % mail, first_difference(x["data"], y["data"])))
                else:
                    differences.append((number, "mail %d" % mail, "envelope/reply old %s %s %s | new %s %s %s" % (
                        x["from"], x["to"], x["reply"], y["from"], y["to"], y["reply"])))
        sa, sb = a["sessions"], b["sessions"]
        if sa != sb:
            if len(sa) != len(sb):
                differences.append((number, "smtp", "old %d connections | new %d connections" % (len(sa), len(sb))))
            for session, (x, y) in enumerate(zip(sa, sb), 1):
                for way in ("in", "out"):
                    if x[way] != y[way]:
                        differences.append((number, "smtp %d %s" % (session, "sent" if way == "in" else "replies"),
                                            first_difference(x[way], y[way])))
        if not raw_equal and not [d for d in differences if d[0] == number]:
            reordered += 1
    if len(old) != len(new):
        differences.append((0, "runs", "old %d | new %d" % (len(old), len(new))))
    return differences, reordered, drawing


def save_sides(directory, scenario, old, new):
    """The runs of a differing scenario, for a closer look."""
    shutil.rmtree(directory, ignore_errors=True)
    for side, results in (("old", old), ("new", new)):
        for number, result in enumerate(results, 1):
            folder = os.path.join(directory, side, "run%d" % number)
            os.makedirs(folder)
            for stream in ("stdout", "stderr"):
                with open(os.path.join(folder, stream), "wb") as out:
                    out.write(result[stream])
            with open(os.path.join(folder, "exit"), "w") as out:
                out.write("%s\n" % result["exit"])
            for name, (mode, content) in result["files"].items():
                if content is None or mode == "link":
                    continue
                path = os.path.join(folder, "files", name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(content)
            for mail, record in enumerate(result["mails"], 1):
                with open(os.path.join(folder, "mail%d.eml" % mail), "wb") as out:
                    out.write(b"X-Envelope: %s %s %s\r\n" % (
                        record["from"].encode(), " ".join(record["to"]).encode(), record["reply"].encode()))
                    out.write(record["data"])
            for session, record in enumerate(result["sessions"], 1):
                with open(os.path.join(folder, "smtp%d.sent" % session), "wb") as out:
                    out.write(record["in"])
                with open(os.path.join(folder, "smtp%d.replies" % session), "wb") as out:
                    out.write(record["out"])
            with open(os.path.join(folder, "database.txt"), "w") as out:
                for table, (sql, rows) in sorted((result["db"] or {}).items()):
                    out.write("%s\n" % sql)
                    for row in rows:
                        out.write("  %r\n" % (row,))
    with open(os.path.join(directory, "scenario.txt"), "w") as out:
        out.write(show_scenario(scenario))


def show_scenario(scenario):
    lines = ["scenario %d: %s" % (scenario.index, scenario.describe()),
             "TZ=%s LC_ALL=%s" % (scenario.tz, scenario.lc_all)]
    for relative, content in scenario.files.items():
        lines.append("--- %s %s" % ("directory" if content is None else "file", relative))
        if content is not None:
            lines.append(content.decode("cp1251", "replace") if len(content) < 4000 else
                         "(%d bytes)" % len(content))
    lines.append("--- database")
    for statement in scenario.sql or []:
        lines.append(repr(statement))
    for number, step in enumerate(scenario.steps, 1):
        lines.append("--- run %d at %r (%s UTC)" % (number, step["clock"],
                                                   time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(step["clock"]))))
        lines.append("args: %r" % (step["args"],))
        if step["smtp"]:
            lines.append("mail server: %r" % (step["smtp"],))
        if step.get("hold_lock"):
            lines.append("the ini's lock is held all through the run")
        for edit in step["edits"]:
            lines.append("before: %r" % (edit,))
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# Driving


CONTEXT = {}


def worker_start(base, own_network, sides, seed, keep, number_source):
    with number_source.get_lock():
        number_source.value += 1
        number = number_source.value
    CONTEXT["worker"] = Worker(base, number, own_network)
    CONTEXT["sides"] = sides
    CONTEXT["seed"] = seed
    CONTEXT["base"] = base
    CONTEXT["keep"] = keep


def run_scenario(index):
    try:
        return compare_scenario(index)
    except Exception as error:  # a fault of this script: told, and the comparison fails
        import traceback
        text = traceback.format_exc().strip().splitlines()
        return index, "?", 0, [(0, "harness", "%s: %s (%s)" % (type(error).__name__, error, text[-3].strip()))], 0, [0, 0, 0]


def compare_scenario(index):
    worker = CONTEXT["worker"]
    (old_binary, old_library), (new_binary, new_library) = CONTEXT["sides"]
    scenario = Scenario(CONTEXT["seed"], index)
    worker.make_template(scenario)
    old = worker.run_side(scenario, old_binary, old_library)
    new = worker.run_side(scenario, new_binary, new_library)
    differences, reordered, drawing = compare_runs(scenario, old, new)
    if differences or CONTEXT["keep"]:
        directory = os.path.join(CONTEXT["base"], "diff", "%d" % index)
        save_sides(directory, scenario, old, new)
        with open(os.path.join(directory, "differences.txt"), "w") as out:
            for number, what, text in differences:
                out.write("run %d %s: %s\n" % (number, what, text))
    return index, scenario.describe(), len(scenario.steps), differences, reordered, drawing


def library_of(binary, override):
    if override:
        return os.path.abspath(override)
    build = os.path.dirname(os.path.dirname(os.path.abspath(binary)))
    return os.path.join(build, "halvexdl", "libhalvexdl.so")


def main():
    parser = argparse.ArgumentParser(description="Compares two halvex binaries run for run.")
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("count", nargs="?", type=int, default=300)
    parser.add_argument("--seed", default=os.environ.get("COMPARE_SEED", "1"))
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("COMPARE_JOBS", "2")))
    parser.add_argument("--only", help="scenario numbers, comma-separated")
    parser.add_argument("--show", type=int, help="print one scenario and stop")
    parser.add_argument("--keep", action="store_true", help="keep every scenario's runs, not only differing ones")
    parser.add_argument("--old-lib")
    parser.add_argument("--new-lib")
    parser.add_argument("--work", default=os.environ.get("COMPARE_WORK", "/tmp/halvex-compare"))
    args = parser.parse_args()

    if args.show is not None:
        sys.stdout.write(show_scenario(Scenario(args.seed, args.show)))
        return 0
    sides = []
    for binary, override in ((args.old, args.old_lib), (args.new, args.new_lib)):
        binary = os.path.abspath(binary)
        library = library_of(binary, override)
        for path in (binary, library):
            if not os.path.isfile(path):
                print("compare_runs.py: %s: no such file" % path, file=sys.stderr)
                return 2
        sides.append((binary, library))
    for path in (FAKETIME_LIB, SQLITE_ODBC):
        if not os.path.exists(path):
            print("compare_runs.py: %s is missing (scripts/setup.sh installs it)" % path, file=sys.stderr)
            return 2
    links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    if any(": lo:" not in line for line in links.splitlines()):
        print("compare_runs.py: run it inside a private network namespace (scripts/compare-runs.sh)", file=sys.stderr)
        return 2

    os.makedirs(args.work, exist_ok=True)
    lock = open(os.path.join(args.work, ".lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        print("compare_runs.py: another comparison uses %s (--work DIR for another)" % args.work, file=sys.stderr)
        return 2
    shutil.rmtree(os.path.join(args.work, "diff"), ignore_errors=True)

    indices = [int(i) for i in args.only.split(",")] if args.only else list(range(1, args.count + 1))
    jobs = max(1, min(args.jobs, len(indices)))
    print("compare-runs: seed %s, %d scenarios, %d worker(s)" % (args.seed, len(indices), jobs))
    print("  old: %s (%s)" % sides[0])
    print("  new: %s (%s)" % sides[1])
    sys.stdout.flush()
    started = time.monotonic()
    number_source = multiprocessing.Value("i", 0)
    outcomes = []
    if jobs == 1:
        worker_start(args.work, False, sides, args.seed, args.keep, number_source)
        iterator = map(run_scenario, indices)
        pool = None
    else:
        pool = multiprocessing.get_context("fork").Pool(
            jobs, initializer=worker_start, initargs=(args.work, True, sides, args.seed, args.keep, number_source))
        iterator = pool.imap_unordered(run_scenario, indices)
    try:
        for outcome in iterator:
            outcomes.append(outcome)
            index, description, runs, differences = outcome[:4]
            if differences:
                first = differences[0]
                more = "" if len(differences) == 1 else " (+%d more)" % (len(differences) - 1)
                print("DIFF scenario %d [%s]: run %d %s: %s%s" % (index, description, first[0], first[1],
                                                                  first[2], more))
                for number, what, text in differences[1:6]:
                    print("    run %d %s: %s" % (number, what, text))
                sys.stdout.flush()
    finally:
        if pool is not None:
            pool.close()
            pool.join()
        elif "worker" in CONTEXT:
            CONTEXT["worker"].peer.stop()

    scenarios = len(outcomes)
    runs = sum(o[2] for o in outcomes)
    differing = sorted(o[0] for o in outcomes if o[3])
    reordered = sum(o[4] for o in outcomes)
    elapsed = time.monotonic() - started
    note = ""
    if reordered:
        note = "; %d run(s) equal only after the drawing thread's progress lines were put in order" % reordered
    drawn = [sum(o[5][k] for o in outcomes) for k in range(3)]
    if drawn[0]:
        print("  drawing runs: %d per binary; the html stage's line shown by old in %d, by new in %d"
              % tuple(drawn))
    if not differing:
        print("%d scenarios, %d runs (%d per binary), all identical%s [seed %s, %.0f s]"
              % (scenarios, 2 * runs, runs, note, args.seed, elapsed))
        return 0
    kinds = {}
    for o in outcomes:
        for what in sorted({d[1].split(" ")[0] for d in o[3]}):
            kinds[what] = kinds.get(what, 0) + 1
    print("%d scenarios, %d runs (%d per binary): %d scenario(s) differ (%s): %s%s [seed %s, %.0f s]"
          % (scenarios, 2 * runs, runs, len(differing), ", ".join("%s %d" % kv for kv in sorted(kinds.items())),
             ",".join(str(i) for i in differing), note, args.seed, elapsed))
    print("  their runs are kept in %s/diff/N; scripts/compare-runs.sh OLD NEW --only N repeats one"
          % args.work)
    return 1


if __name__ == "__main__":
    sys.exit(main())
