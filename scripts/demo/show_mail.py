"""Prints the mails that the demo's mail server saved, one after another.

  show_mail.py DIR

For every DIR/NNN.eml in order: its envelope (the X-Envelope-From and
X-Envelope-To lines the server put in front), the From, To, Cc, Subject and
Date headers, and the body decoded from its transfer encoding and charset.
"""
import email
import email.policy
import glob
import os
import sys


def body_text(message):
    part = next((p for p in message.walk() if p.get_content_type() == "text/plain"), message)
    payload = part.get_payload(decode=True) or b""
    charset = part.get_content_charset() or "ascii"
    try:
        return payload.decode(charset)
    except (LookupError, UnicodeDecodeError):
        return payload.decode(charset if charset != "ascii" else "latin-1", "replace")


def show(path, number, count):
    with open(path, "rb") as source:
        message = email.message_from_binary_file(source, policy=email.policy.default)
    print("--- Mail %d of %d (%s)" % (number, count, path))
    print("Envelope: from %s to %s" % (
        message.get("X-Envelope-From", "?"), ", ".join(message.get_all("X-Envelope-To", []))))
    for name in ("From", "To", "Cc", "Subject", "Date"):
        if message.get(name) is not None:
            print("%-9s %s" % (name + ":", message[name]))
    charset = message.get_content_charset()
    encoding = message.get("Content-Transfer-Encoding")
    if charset or encoding:
        print("%-9s %s" % ("Body:", ", ".join(filter(None, [charset, encoding]))))
    print()
    for line in body_text(message).splitlines():
        print("    " + line)
    print()


def main(directory):
    paths = sorted(glob.glob(os.path.join(directory, "[0-9]*.eml")))
    if not paths:
        print("(no mail arrived)")
        print()
    for number, path in enumerate(paths, 1):
        show(path, number, len(paths))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
