"""The peer of smtp_bench: Python's smtplib sends the same N messages as
smtp_bench.cpp, composed by the email package in the same form (windows-1251,
quoted-printable), one connection per message, to 127.0.0.1:25.  Prints
"smtplib <N> <seconds>"."""
import smtplib
import sys
from email.message import EmailMessage

from benchlib import Stopwatch

count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
watch = Stopwatch()
for i in range(count):
    station = "S%03d" % i
    message = EmailMessage()
    message["From"] = "halvex@nelta"
    message["To"] = "ops@nelta"
    message["CC"] = "duty@nelta"
    message["Subject"] = "Halvex ALERT (%s_no data)" % station
    message.set_content(
        "\r\n".join([
            "Local run-time: 12:00:00 01.01.2009 (UTC+03h)",
            station + " BHZ: no data, last data 09:45:00 01.01.2009 (-02:15:00)",
            station + " BHN: нет данных, последние данные 09:45:00 01.01.2009 (-02:15:00)",
            station + " BHE: нет данных, последние данные 09:45:00 01.01.2009 (-02:15:00)",
        ]),
        charset="windows-1251", cte="quoted-printable")
    with smtplib.SMTP("127.0.0.1", 25) as connection:
        connection.send_message(message)
print("smtplib %d %.3f" % (count, watch.seconds()))
