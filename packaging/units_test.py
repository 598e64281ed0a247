#!/usr/bin/env python3
"""The installed systemd units as systemd reads them: systemd-analyze verify
passes on both without a word (every key known, the programs of ExecStart=
and ExecStartPre= present and executable, the manual of Documentation=
found), the timer fires every five minutes, and the service keeps its
hardening: a static user, ProtectSystem=strict, NoNewPrivileges=,
PrivateTmp=, and an overall exposure that systemd rates OK or better.

Usage: units_test.py (--build BUILD | --root ROOT) UNITDIR MANDIR
With --build the build is installed into a staging directory first; with
--root the files are already there (an unpacked package).  Exits 77, which
CTest counts as skipped, where systemd-analyze is missing."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from datetime import datetime

SKIPPED = 77
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def analyze(root, mandir, *args):
    env = dict(os.environ, MANPATH=root + mandir, LC_ALL="C.UTF-8", SYSTEMD_COLORS="0")
    return subprocess.run(["systemd-analyze", *args], env=env, capture_output=True, text=True, cwd=root)


def main(argv):
    if len(argv) != 5 or argv[1] not in ("--build", "--root"):
        sys.exit(__doc__)
    mode, where, unitdir, mandir = argv[1:]
    if shutil.which("systemd-analyze") is None:
        print("SKIP: systemd-analyze is missing (Debian's package systemd has it)")
        return SKIPPED

    with tempfile.TemporaryDirectory() as staging:
        if mode == "--build":
            root = staging
            install = subprocess.run(["cmake", "--install", where], env=dict(os.environ, DESTDIR=root),
                                     capture_output=True, text=True)
            if install.returncode != 0:
                print(install.stdout + install.stderr)
                fail("cmake --install failed")
                return 1
        else:
            root = where
        # The units that ours refer to (the targets they are ordered with),
        # from the machine, beside them; ours are not replaced.
        system = "/lib/systemd/system"
        os.makedirs(root + system, exist_ok=True)
        for name in os.listdir(system):
            source, copy = os.path.join(system, name), root + system + "/" + name
            if os.path.lexists(copy):
                continue
            if os.path.islink(source):
                os.symlink(os.readlink(source), copy)
            elif os.path.isfile(source):
                shutil.copy(source, copy)

        service = unitdir + "/halvex.service"
        timer = unitdir + "/halvex.timer"
        for unit in (service, timer):
            if not os.path.isfile(root + unit):
                fail(f"{unit} is not installed")
        if failures:
            return 1

        verify = analyze(root, mandir, "verify", "--root=" + root, service, timer)
        if verify.returncode != 0 or verify.stdout.strip() or verify.stderr.strip():
            fail("systemd-analyze verify:\n" + verify.stdout + verify.stderr)

        with open(root + timer, encoding="utf-8") as text:
            calendar = re.search(r"^OnCalendar=(.+)$", text.read(), re.M)
        if not calendar:
            fail("the timer has no OnCalendar=")
        else:
            times = analyze(root, mandir, "calendar", "--iterations=3", calendar.group(1))
            elapses = [datetime.strptime(m, "%a %Y-%m-%d %H:%M:%S")
                       for m in re.findall(r"(?:Next elapse|Iter\. #\d+): (\w+ [\d-]+ [\d:]+)", times.stdout)]
            steps = {(b - a).total_seconds() for a, b in zip(elapses, elapses[1:])}
            if len(elapses) != 3 or steps != {300.0}:
                fail(f"the timer does not fire every five minutes: {times.stdout}{times.stderr}")

        security = analyze(root, mandir, "security", "--offline=yes", "--root=" + root, "--json=short", service)
        try:
            checks = {check["name"]: check for check in json.loads(security.stdout)}
        except ValueError:
            checks = {}
            fail("systemd-analyze security:\n" + security.stdout + security.stderr)
        for name, wanted in (("User=/DynamicUser=", "static non-root user"),
                             ("ProtectSystem=", "strict read-only"),
                             ("NoNewPrivileges=", "cannot acquire new privileges"),
                             ("PrivateTmp=", "no access to other software's temporary files")):
            check = checks.get(name)
            if checks and (check is None or not check["set"] or wanted not in check["description"]):
                fail(f"the service lacks {name}: {check}")
        rating = analyze(root, mandir, "security", "--offline=yes", "--root=" + root, "--threshold=49", service)
        if rating.returncode != 0:
            fail("the service's exposure is above OK:\n" + rating.stdout[-300:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
