"""The simulated Nelta network of the demo, as an SQLite database.

  nelta_db.py create DB      builds DB afresh: SITECHAN, FILELIST and its index,
                             with every time relative to the moment it runs,
                             and STATIS with a simulated month of hourly checks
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

# The span each check examines, as the demo's halvex.ini sets it (TSTART,
# TEND): data from two hours before the check to ten minutes after it.
SPAN_BEFORE = 2 * HOUR
SPAN_AFTER = 10 * 60.0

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


# The month that STATIS remembers, in seconds before now.  The outages here
# are over: their data came back, the missed part filed later, and they lie
# before FILELIST's two days.  How a channel stands now (network()) goes on
# from its past: one without data for hours has been down since its last
# data, one dated in the future since its digitiser's clock went wrong
# (CLOCK_WRONG), and one that never had data since its station joined
# SITECHAN (JOINED) or for the whole month.
OUTAGES = {
    # station, or (station, channel): [(start, length), ...]
    "ANDR": [(9 * DAY + 13 * HOUR, 12 * HOUR)],
    "ELNA": [(22 * DAY + 7 * HOUR, 3 * HOUR), (14 * DAY + 2 * HOUR, 9 * HOUR)],
    ("KAZA", "BHN"): [(10 * DAY + 4 * HOUR, 5 * HOUR)],
    "OBN": [(6 * DAY + 20 * HOUR, 30 * HOUR)],
    "SVRT": [(3 * DAY + 5 * HOUR, 4 * HOUR)],
    "VORK": [(19 * DAY, 2 * DAY)],
}
CLOCK_WRONG = {"BLG": 4 * DAY + 6 * HOUR, "KUR": 3 * DAY + 2 * HOUR}
JOINED = {"NKT": 6 * DAY + 3 * HOUR, "CHIT": 2 * DAY + 1 * HOUR}
# Hourly checks over 30 days, the latest this long before now (the demo's
# own runs come next).
CHECKS = 720
LAST_CHECK = 50 * 60.0
# How far behind its check a live channel's data is, where network() gives
# no such age (the channel is down or dated in the future now).
LIVE_AGE = 200.0


def outages(sta, ch):
    return OUTAGES.get(sta, []) + OUTAGES.get((sta, ch), [])


def latest_data(now, t, sta, ch, age):
    """The latest data time a check at t found; None for none at all."""
    if age is None:
        return None
    wrong = CLOCK_WRONG.get(sta)
    if age < 0 and (wrong is None or t >= now - wrong):
        return t - age
    latest = t - (age if 0 <= age <= HOUR else LIVE_AGE)
    if age > HOUR:
        latest = min(latest, now - age)
    for start, length in outages(sta, ch):
        if now - start <= t < now - start + length:
            latest = min(latest, now - start)
    return latest


def check_state(t, latest):
    """The state a check at t records: 0 no data, 1 data, 2 future."""
    if latest is None or latest < t - SPAN_BEFORE:
        return 0
    return 2 if latest > t + SPAN_AFTER else 1


def sql_time(seconds):
    """A time as the SQLite ODBC driver stores the program's {ts '...'}."""
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))


def history(db, now, stations):
    """STATIS as the program makes it, with the month's checks in the order
    in which its runs would have inserted them; returns the row count."""
    db.executescript("""
        DROP TABLE IF EXISTS statis;
        CREATE TABLE statis (id integer not null,sta varchar(6),chan varchar(8),lcode varchar(8),maxtime datetime,maxitime double,checktime datetime,flags integer,primary key (id));
    """)
    # A run walks the channels as the station statement orders them.
    channels = sorted(((sta, ch, lcode, age) for sta, lcode, _, ages in stations
                       for ch, age in ages.items()),
                      key=lambda c: (c[0], c[1], c[2] or ""))
    rows = []
    for k in range(CHECKS - 1, -1, -1):
        t = round(now - LAST_CHECK - k * HOUR)
        for sta, ch, lcode, age in channels:
            if sta in JOINED and t < now - JOINED[sta]:
                continue
            latest = latest_data(now, t, sta, ch, age)
            rows.append((len(rows) + 1, sta, ch, lcode,
                         None if latest is None else sql_time(latest),
                         None if latest is None else round(latest, 3),
                         sql_time(t), check_state(t, latest)))
    db.executemany("INSERT INTO statis VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)
    return len(rows)


def past(sta, ages):
    """The station's month, as an operator would tell it; None for a month
    with data throughout."""
    events = []
    for start, length in OUTAGES.get(sta, []):
        events.append("no data %s ago for %s" % (span(start), span(length)))
    for ch in ages:
        for start, length in OUTAGES.get((sta, ch), []):
            events.append("%s no data %s ago for %s" % (ch, span(start), span(length)))
    down = [ch for ch, age in ages.items() if age is not None and age > HOUR]
    if down:
        since = "no data since %s ago" % span(ages[down[0]])
        events.append(since if len(down) == len(ages) else "%s %s" % (",".join(down), since))
    if sta in CLOCK_WRONG:
        events.append("dated in the future since %s ago (a clock gone wrong)" % span(CLOCK_WRONG[sta]))
    if all(age is None for age in ages.values()):
        events.append("in SITECHAN since %s ago, never had data" % span(JOINED[sta])
                      if sta in JOINED else "never had data")
    return "; ".join(events) or None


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
    checks = history(db, now, network())
    db.commit()
    count = db.execute("SELECT COUNT(*) FROM SITECHAN").fetchone()[0]
    print("%d channels in SITECHAN, %d data files in FILELIST." % (count, files))
    print()
    print("STATIS holds a simulated month of hourly checks (up to %d per channel, %d" % (CHECKS, checks))
    print("rows; the latest %d minutes ago), as the program's runs would have left them:" % (LAST_CHECK // 60))
    for sta, _, _, ages in network():
        told = past(sta, ages)
        if told:
            print("  %-8s %s" % (sta, told))
    print("  (every other station had data all month)")
    print("A check finds no data only once the latest data is older than the start of")
    print("its span, %d hours back, so the pages show each of these absences of data" % (SPAN_BEFORE // HOUR))
    print("about %d hours shorter, and none that was shorter than that." % (SPAN_BEFORE // HOUR))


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
