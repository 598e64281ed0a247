"""A real SMTP server (aiosmtpd) on 127.0.0.1:25 for the mail client's tests.

Prints "ready" once it listens, then one JSON line per message received: the
envelope, the client's port (one per connection), the raw header fields, and the
subject and body as Python's email package decodes them.  Ends when its
standard input closes.
"""
import email
import email.policy
import json
import sys

from aiosmtpd.controller import Controller


class Recorder:
    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        payload = message.get_payload(decode=True)
        record = {
            "clientPort": session.peer[1],
            "mailFrom": envelope.mail_from,
            "rcptTos": envelope.rcpt_tos,
            "headers": [[name, value] for name, value in message.raw_items()],
            "subject": str(message["subject"]),
            "charset": message.get_content_charset(),
            "body": payload.decode(message.get_content_charset()),
        }
        print(json.dumps(record), flush=True)
        return "250 OK"


controller = Controller(Recorder(), hostname="127.0.0.1", port=25)
controller.start()
print("ready", flush=True)
sys.stdin.read()
controller.stop()
