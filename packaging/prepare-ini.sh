#!/bin/sh
# Makes the ini file that a scheduled run of halvex works on from the
# administrator's configuration and the program's memory of the channels.
#
#   prepare-ini CONFIG LIVE
#
# LIVE becomes: CONFIG as it is, then what the program wrote into the
# previous LIVE (the channels' time marks and states).  The program's own
# sections (SYSTEM, DATABASE, MAIL, LOG, STATS, QUIET, GROUPn) come from
# CONFIG alone, so an option or a whole section removed there is gone from
# the next run on; of a section of LIVE by one of their names only the
# channel marks ("CHAN:LCODE=" and "CHAN:LCODE_TYPE=", keys that no option
# has) stay, since a station may bear such a name, except in [QUIET]: its
# keys look like marks, and no station keeps its marks there, so nothing of
# it stays and a silence removed from CONFIG ends.  A station section that
# CONFIG has replaces the one of LIVE; every other section of LIVE stays
# whole.
#
# Lines and names are read as halvex reads them: a line ends at LF, CR LF
# or a lone CR; a header's name is the text between "[" and the first "]",
# trimmed, in any letter case; a header that repeats a name continues that
# section.  Only a name of printable ASCII letters is taken as it stands:
# one that holds other bytes (a no-break space in front of "MAIL") could
# read as another name in the encoding halvex reads the file in, so its
# section is taken as one of the program's own.  NUL bytes of LIVE are
# dropped, so that its text cannot read as UTF-16 beside a configuration
# in that encoding.  Lines before the first header of LIVE belong to the
# configuration and are dropped.
#
# The runs on LIVE take turns through the lock file "<LIVE>.lock" beside it
# (LIVE's link followed, as the program does); prepare-ini waits for a run
# that holds it, and holds it while it reads and replaces LIVE, so that a
# run's saved marks are never replaced by an older copy.  LIVE is replaced
# in one step (written beside it, then renamed), so it is always either the
# old or the new file; the new one is readable only by its owner and group,
# since it holds the database password.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: prepare-ini CONFIG LIVE" >&2
  exit 2
fi
config=$1
live=$2
if [ ! -r "$config" ] || [ ! -f "$config" ]; then
  echo "prepare-ini: cannot read the configuration $config" >&2
  exit 1
fi
if [ -d "$live" ]; then
  echo "prepare-ini: $live is a directory" >&2
  exit 1
fi

# The file that halvex saves into and locks beside: a linked LIVE is
# replaced where the link points.
target=$(realpath -e -- "$live" 2>/dev/null) || target=$live
lock=$target.lock
# Made here, the lock file is readable for every user's runs, as halvex
# makes it.
if [ ! -e "$lock" ]; then
  (umask 022 && : >>"$lock")
fi
exec 9<"$lock"
flock 9

# A name of its own beside LIVE, made afresh: nothing planted there is
# written through.
next=$(mktemp "$target.XXXXXX")
trap 'rm -f "$next"' EXIT
chmod 0640 "$next"
if [ -e "$target" ]; then
  tr -d '\000' <"$target"
fi | LC_ALL=C awk -v config="$config" '
  # The name of a section header line, or a single "\n" for any other line.
  function header(line,   end, name) {
    if (substr(line, 1, 1) != "[")
      return "\n"
    end = index(substr(line, 2), "]")
    if (end == 0)
      return "\n"
    name = substr(line, 2, end - 1)
    gsub(/^[ \t\r\f\v\240]+|[ \t\r\f\v\240]+$/, "", name)
    return name
  }
  function own(name) {
    return name ~ /^(system|database|mail|log|stats|quiet|group[0-9]+)$/
  }
  # A line that halvex reads as a key with a ":" in it: a channel mark.
  function mark(line,   equals) {
    if (substr(line, 1, 1) == "[" || substr(line, 1, 1) == ";")
      return 0
    equals = index(line, "=")
    return equals > 0 && index(substr(line, 1, equals - 1), ":") > 0
  }
  # One line of LIVE as halvex sees it, with the end it had.
  function carry(line, ending,   name) {
    name = header(line)
    if (name != "\n") {
      plain = name ~ /^[\041-\176]([\040-\176]*[\041-\176])?$/
      name = tolower(name)
      if (name == "" || name == "quiet" || (plain && !own(name) && (name in configured)))
        kind = "drop"
      else if (plain && !own(name))
        kind = "whole"
      else
        kind = "marks"
      pending = line ending
      if (kind == "whole") {
        print ""
        print pending
        pending = ""
      }
      return
    }
    if (kind == "whole")
      print line ending
    else if (kind == "marks" && mark(line)) {
      if (pending != "") {
        print ""
        print pending
        pending = ""
      }
      print line ending
    }
  }
  # A line split where halvex splits it: a CR ends a line as LF does.
  function split_line(line, parts,   count) {
    # A UTF-8 byte-order mark in front of the first line is no part of it.
    if (FNR == 1)
      sub(/^\357\273\277/, "", line)
    count = split(line, parts, "\r")
    crlf = count > 1 && parts[count] == ""
    if (crlf)
      count--
    return count
  }
  # The configuration by its name, so that an empty one is still told apart.
  FILENAME == config {
    count = split_line($0, parts)
    for (at = 1; at <= count; at++) {
      name = header(parts[at])
      if (name != "\n")
        configured[tolower(name)] = 1
    }
    print
    next
  }
  {
    count = split_line($0, parts)
    for (at = 1; at <= count; at++)
      carry(parts[at], crlf ? "\r" : "")
  }
' "$config" - > "$next"

# The new file reaches the disk before it takes the place of the old one.
sync "$next" 2>/dev/null || true
mv -f "$next" "$target"
trap - EXIT
