"""The simulated Nelta network of the demo, as an SQLite database.

  nelta_db.py create DB      builds DB afresh: SITECHAN, FILELIST and its index,
                             with every time relative to the moment it runs
  nelta_db.py restore DB STA files the missing data of station STA up to now

Times are seconds since 1970 UTC.  Every data file covers at most one hour;
TEND is TBEGIN + TQTY.  Each command prints what it did.
"""
import sqlite3
import sys
import time

HOUR = 3600.0
DAY = 86400.0
NORMAL = ("BHZ", "BHN", "BHE")

# Each station: its code, its location code as SITECHAN has it (None is
# NULL), the code its data files carry (NULL and ?? match each other there),
# and per channel the seconds from the end of its last data file to now
# (negative: dated in the future; None: the channel never had data).
def network():
    fresh = [95.0, 140.0, 210.0, 260.0, 330.0, 400.0]
    stations = []
    current = [
        ("ARKT", None, None), ("BOR", None, "??"), ("DRZ", "00", "00"),
        ("ELNA", None, None), ("GRV", "??", "??"), ("HELM", None, None),
        ("ILN", "00", "00"), ("KAZA", None, "??"), ("KRSK", "??", None),
        ("LVT", None, None), ("MAGD", "00", "00"), ("NRIL", None, None),
        ("OBN", None, None), ("PETK", "??", "??"), ("SVRT", None, None),
        ("TIKS", "00", "00"), ("ULN", None, None), ("VORK", "??", "??"),
        ("YAK", None, None), ("ZLT", None, None),
    ]
    for number, (sta, lcode, filed) in enumerate(current):
        channels = NORMAL if number % 5 else ("BHZ",)
        ages = {ch: fresh[(number + i) % len(fresh)] for i, ch in enumerate(channels)}
        stations.append((sta, lcode, filed, ages))
    stations += [
        ("ANDR", None, None, {ch: 3 * HOUR + 20 * 60 for ch in NORMAL}),
        ("KLMV", "00", "00", {ch: 7 * HOUR + 5 * 60 for ch in NORMAL}),
        ("SEY", None, "??", {ch: 2 * DAY + 5 * HOUR for ch in NORMAL}),
        ("TLY", "??", "??", {"BHZ": 9 * DAY + 2 * HOUR}),
        ("MOX", None, None, {"BHZ": 180.0, "BHN": 240.0, "BHE": 1 * DAY + 3 * HOUR}),
        ("NKT", None, None, {ch: None for ch in NORMAL}),
        ("URAL", "00", "00", {ch: None for ch in NORMAL}),
        ("CHIT", None, None, {"BHZ": None}),
        ("BLG", None, None, {ch: -(2 * HOUR + 30 * 60) for ch in NORMAL}),
        ("KUR", "00", "00", {"BHZ": -(1 * DAY + 6 * HOUR)}),
    ]
    return sorted(stations)


def file_rows(sta, ch, lcode, first, last):
    """Hourly files from first to last, the last one possibly shorter."""
    rows = []
    begin = first
    while begin < last:
        qty = min(HOUR, last - begin)
        rows.append((sta, ch, lcode, begin, begin + qty, qty))
        begin += qty
    return rows


def create(path):
    now = time.time()
    db = sqlite3.connect(path)
    db.executescript("""
        DROP TABLE IF EXISTS SITECHAN;
        DROP TABLE IF EXISTS FILELIST;
        CREATE TABLE SITECHAN (STA varchar(6), CHAN varchar(8), LCODE varchar(8));
        CREATE TABLE FILELIST (STA varchar(6), CH varchar(8), LCODE varchar(8),
                               TBEGIN double precision, TEND double precision,
                               TQTY double precision);
        CREATE INDEX FILELIST_STA_CH_LCODE ON FILELIST (STA, CH, LCODE);
    """)
    print("Now: %s UTC; every time below is counted from it." % stamp(now))
    print()
    print("Station  Location  Channels     Data")
    files = 0
    for sta, lcode, filed, ages in network():
        for ch, age in ages.items():
            db.execute("INSERT INTO SITECHAN VALUES (?, ?, ?)", (sta, ch, lcode))
            if age is None:
                continue
            # Two days of files before the last one, so MAX has rows to choose from.
            last = round(now - age, 3)
            rows = file_rows(sta, ch, filed, last - 2 * DAY, last)
            db.executemany("INSERT INTO FILELIST VALUES (?, ?, ?, ?, ?, ?)", rows)
            files += len(rows)
        print("%-8s %-9s %-12s %s" % (
            sta, "NULL" if lcode is None else lcode, ",".join(ages), describe(ages)))
    db.commit()
    count = db.execute("SELECT COUNT(*) FROM SITECHAN").fetchone()[0]
    print("%d channels in SITECHAN, %d data files in FILELIST." % (count, files))


def describe(ages):
    """How the station's data stands, as an operator would say it."""
    groups = {}
    for ch, age in ages.items():
        if age is None:
            text = "never had data"
        elif age < 0:
            text = "dated up to %s ahead" % span(-age)
        elif age > HOUR:
            text = "last data %s ago" % span(age)
        else:
            text = "data up to a few minutes ago"
        groups.setdefault(text, []).append(ch)
    if len(groups) == 1:
        return next(iter(groups))
    return "; ".join("%s %s" % (",".join(chs), text) for text, chs in groups.items())


def span(seconds):
    days, rest = divmod(int(seconds), 86400)
    hours, rest = divmod(rest, 3600)
    text = "%dh%02dm" % (hours, rest // 60)
    return "%dd %s" % (days, text) if days else text


def restore(path, sta):
    now = round(time.time() - 20.0, 3)
    db = sqlite3.connect(path)
    channels = db.execute(
        "SELECT CH, LCODE, MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA=?"
        " GROUP BY CH, LCODE ORDER BY CH DESC",
        (sta,)).fetchall()
    if not channels:
        sys.exit("nelta_db.py: station %s has no data files to continue" % sta)
    for ch, lcode, last in channels:
        rows = file_rows(sta, ch, lcode, last, now)
        db.executemany("INSERT INTO FILELIST VALUES (?, ?, ?, ?, ?, ?)", rows)
        print("%s %s: %d data file(s) from %s to %s UTC" % (
            sta, ch, len(rows), stamp(last), stamp(now)))
    db.commit()


def stamp(seconds):
    return time.strftime("%H:%M:%S %d.%m.%Y", time.gmtime(seconds))


def main(args):
    if len(args) == 2 and args[0] == "create":
        create(args[1])
    elif len(args) == 3 and args[0] == "restore":
        restore(args[1], args[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
