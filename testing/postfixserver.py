"""A private Postfix for the mail tests, on a configuration directory whose
main.cf the caller wrote (naming queue and data directories of its own):

    postfixserver.py DIR

Adds Debian's master.cf with no daemon in a chroot (the queue directory
holds none of the files one needs), checks the configuration (which makes
the queue's directories), runs the master daemon in the foreground in a
session of its own, prints "ready" once it runs, and stops it once standard
input closes, as it does when the test that started it ends or dies.  It
takes in every process of Postfix that outlives the master (as the reaper of
its orphans) and ends only when all of them have ended, so that none stays
behind.  Meant for the test's private network namespace and for root, whom
Postfix needs to start.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys

PR_SET_CHILD_SUBREAPER = 36
DAEMONS = "/usr/lib/postfix/sbin"


def fail(text):
    print("postfixserver.py: " + text, file=sys.stderr, flush=True)
    sys.exit(1)


def postconf(directory, *args):
    return subprocess.run(["postconf", "-c", directory, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def main():
    directory = sys.argv[1]
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail("cannot become the reaper of Postfix's processes")
    try:
        shutil.copy("/etc/postfix/master.cf", os.path.join(directory, "master.cf"))
        postconf(directory, "-F", "*/*/chroot = n")
        shutil.chown(postconf(directory, "-h", "data_directory"), user="postfix")
    except (OSError, subprocess.CalledProcessError) as error:
        fail("cannot prepare the configuration in %s: %s" % (directory, error))
    check = subprocess.run(["postfix", "-c", directory, "check"], capture_output=True, text=True)
    if check.returncode != 0:
        fail("postfix check failed: " + check.stdout + check.stderr)
    with open(os.path.join(directory, "master.out"), "w") as output:
        master = subprocess.Popen([DAEMONS + "/master", "-c", directory, "-d"], stdin=subprocess.DEVNULL,
                                  stdout=output, stderr=output, start_new_session=True)
    print("ready", flush=True)
    sys.stdin.read()
    # The master daemon ends the processes of its session when it gets TERM.
    # Once it has ended (still unreaped, so that its group's number stays
    # its own), whatever else of the group still runs gets KILL.
    master.terminate()
    os.waitid(os.P_PID, master.pid, os.WEXITED | os.WNOWAIT)
    try:
        os.killpg(master.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    while True:
        try:
            os.wait()
        except ChildProcessError:
            break


if __name__ == "__main__":
    main()
