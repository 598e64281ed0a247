"""The demo's mail server: a real SMTP server (aiosmtpd) on 127.0.0.1:25.

  mail_sink.py DIR

Saves every message it receives as DIR/NNN.eml (001, 002, ... in order of
arrival), exactly as received, behind two header lines that carry its
envelope: X-Envelope-From and X-Envelope-To (one per recipient).  Creates
DIR/ready once it listens and stops on SIGTERM or SIGINT.  Run it only
inside a private network namespace: port 25 is the machine's own otherwise.
"""
import os
import signal
import sys
import threading

from aiosmtpd.controller import Controller


class Mailbox:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        envelope_lines = ["X-Envelope-From: <%s>" % envelope.mail_from]
        envelope_lines += ["X-Envelope-To: <%s>" % rcpt for rcpt in envelope.rcpt_tos]
        path = os.path.join(self.directory, "%03d.eml" % self.count)
        with open(path + ".part", "wb") as out:
            out.write(("\r\n".join(envelope_lines) + "\r\n").encode("ascii", "replace"))
            out.write(envelope.original_content)
        os.replace(path + ".part", path)
        return "250 OK"


def main(directory):
    os.makedirs(directory, exist_ok=True)
    stop = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop.set())
    controller = Controller(Mailbox(directory), hostname="127.0.0.1", port=25)
    controller.start()
    open(os.path.join(directory, "ready"), "w").close()
    while not stop.wait(0.2):
        pass
    controller.stop()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
