"""An SMTP peer on HOST:25 for the tests and benchmarks, saving what it sees in DIR.

    mailsink.py DIR HOST [--refuse-rcpt N] [--refuse-data N] [--no-smtputf8]
    mailsink.py DIR HOST --stall STAGE [--stall-seconds S]
    mailsink.py DIR HOST --discard

The first form is a real SMTP server (aiosmtpd).  Every message is saved as
DIR/NNNNNN.json before the server answers the end of its data: the envelope,
the client's port (one per connection), the header fields as sent, and the
subject, To, CC and body as Python's email package decodes them; "accepted"
says whether the server took it.  The Nth
transaction (counted over all connections from 1, by MAIL FROM) can be
refused at its first RCPT TO (550) or at the end of its data (554).  It
offers SMTPUTF8 unless told not to; each record keeps the MAIL FROM
parameters and the length in bytes of the longest header line.

The second form is a peer that stalls: it accepts a connection and, at STAGE
("connect": before the greeting, "greeting": after the greeting, "data":
after the end of the first message's data), says nothing more for S seconds
(2 by default) and then hangs up.

Both append one line to DIR/connections per connection accepted.  The third
form is the same server as the first that keeps and counts nothing, as
little work per message as a server does, for the benchmark that times
clients against it.  All print "ready" once they listen, and end when their
standard input closes.
"""
import argparse
import email
import email.policy
import json
import os
import socket
import sys
import threading
import time


# Records are numbered in the order they are saved; a count of its own, so
# that a long test's thousands of mails do not each list the directory.
saved_count = 0
saved_lock = threading.Lock()


def save(directory, record):
    global saved_count
    with saved_lock:
        saved_count += 1
        number = saved_count
    path = os.path.join(directory, "%06d.json" % number)
    with open(path + ".part", "w", encoding="utf-8") as file:
        json.dump(record, file)
    os.rename(path + ".part", path)


def note_connection(directory, peer):
    with open(os.path.join(directory, "connections"), "a", encoding="utf-8") as file:
        file.write("%s:%d\n" % (peer[0], peer[1]))


def longest_header_line(raw):
    header = raw.split(b"\r\n\r\n", 1)[0]
    return max(len(line) for line in header.split(b"\r\n"))


def decoded(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    part = message.get_body(preferencelist=("plain",)) or message
    charset = part.get_content_charset()
    payload = part.get_payload(decode=True) or b""
    return {
        "headers": [[name, value] for name, value in message.raw_items()],
        "subject": str(message["subject"] or ""),
        "to": str(message["to"] or ""),
        "cc": str(message["cc"] or ""),
        "charset": charset,
        "body": payload.decode(charset or "ascii", errors="replace"),
        "longestHeaderLine": longest_header_line(raw),
    }


def discard(args):
    from aiosmtpd.controller import Controller
    from aiosmtpd.handlers import Sink

    controller = Controller(Sink(), hostname=args.host, port=25)
    controller.start()
    print("ready", flush=True)
    sys.stdin.read()
    controller.stop()


def serve(args):
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import SMTP

    class Recorder:
        transactions = 0

        async def handle_MAIL(self, server, session, envelope, address, mail_options):
            Recorder.transactions += 1
            envelope.transaction = Recorder.transactions
            envelope.mail_from = address
            envelope.mail_options.extend(mail_options)
            return "250 OK"

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if getattr(envelope, "transaction", 0) == args.refuse_rcpt:
                return "550 5.1.1 <%s>: mailbox unavailable" % address
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            accepted = getattr(envelope, "transaction", 0) != args.refuse_data
            record = {
                "accepted": accepted,
                "clientPort": session.peer[1],
                "mailFrom": envelope.mail_from,
                "mailOptions": envelope.mail_options,
                "rcptTos": envelope.rcpt_tos,
            }
            record.update(decoded(envelope.original_content))
            save(args.dir, record)
            return "250 OK" if accepted else "554 5.0.0 no thanks"

    class CountingSMTP(SMTP):
        def __init__(self, handler, counted, **kwargs):
            super().__init__(handler, **kwargs)
            self.counted = counted

        def connection_made(self, transport):
            if self.counted:
                note_connection(args.dir, transport.get_extra_info("peername"))
            super().connection_made(transport)

    # The controller tries a connection of its own before start() returns;
    # that one is no peer's and is not counted.
    class CountingController(Controller):
        serving = False

        def factory(self):
            return CountingSMTP(self.handler, self.serving, **self.SMTP_kwargs)

    controller = CountingController(Recorder(), hostname=args.host, port=25,
                                    enable_SMTPUTF8=not args.no_smtputf8)
    controller.start()
    controller.serving = True
    print("ready", flush=True)
    sys.stdin.read()
    controller.stop()


def stall(args):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, 25))
    listener.listen(8)

    def read_line(stream):
        line = stream.readline()
        if not line:
            raise ConnectionError("closed")
        return line.rstrip(b"\r\n")

    def handle(connection, peer):
        note_connection(args.dir, peer)
        try:
            stream = connection.makefile("rb")
            if args.stall != "connect":
                connection.sendall(b"220 peer ready\r\n")
            if args.stall == "data":
                in_data = False
                while True:
                    line = read_line(stream)
                    if in_data:
                        if line == b".":
                            break
                    elif line.upper() == b"DATA":
                        connection.sendall(b"354 go ahead\r\n")
                        in_data = True
                    else:
                        connection.sendall(b"250 ok\r\n")
            time.sleep(args.stall_seconds)
        except OSError:
            pass
        finally:
            connection.close()

    def accept():
        while True:
            connection, peer = listener.accept()
            threading.Thread(target=handle, args=(connection, peer), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    print("ready", flush=True)
    sys.stdin.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("host")
    parser.add_argument("--refuse-rcpt", type=int, default=0)
    parser.add_argument("--refuse-data", type=int, default=0)
    parser.add_argument("--stall", choices=["connect", "greeting", "data"])
    parser.add_argument("--stall-seconds", type=float, default=2.0)
    parser.add_argument("--discard", action="store_true")
    parser.add_argument("--no-smtputf8", action="store_true")
    args = parser.parse_args()
    if args.stall:
        stall(args)
    elif args.discard:
        discard(args)
    else:
        serve(args)


if __name__ == "__main__":
    main()
