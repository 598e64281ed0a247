"""Prints the marks and states that halvex keeps in its ini file for some
stations, each mark also as a UTC time.

  show_marks.py INI STA...
"""
import sys
import time

STATES = {"0": "no data", "1": "data", "2": "data in the future"}


def sections(path):
    current = None
    found = {}
    with open(path, encoding="windows-1251") as ini:
        for line in ini:
            line = line.strip()
            if line.startswith("[") and "]" in line:
                current = found.setdefault(line[1:line.index("]")].strip().upper(), [])
            elif current is not None and "=" in line and not line.startswith(";"):
                current.append(line.split("=", 1))
    return found


def explain(key, value):
    if key.endswith("_TYPE"):
        return "state: %s" % STATES.get(value, "?")
    try:
        return "mark: %s UTC" % time.strftime("%H:%M:%S %d.%m.%Y", time.gmtime(float(value)))
    except ValueError:
        return "mark"


def main(path, stations):
    found = sections(path)
    for sta in stations:
        print("[%s]" % sta)
        for key, value in found.get(sta.upper(), []):
            entry = "%s=%s" % (key, value)
            print("%-26s ; %s" % (entry, explain(key, value)))
        print()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
