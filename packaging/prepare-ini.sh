#!/bin/sh
# Makes the ini file that a scheduled run of halvex works on from the
# administrator's configuration and the program's memory of the channels.
#
#   prepare-ini CONFIG LIVE
#
# LIVE becomes: CONFIG as it is, then every station section of the previous
# LIVE whose name CONFIG does not have (the channels' time marks and states,
# which only the program writes).  The program's own sections (SYSTEM,
# DATABASE, MAIL, LOG, STATS, GROUPn) come from CONFIG alone, so an option
# or a whole section removed there is gone from the next run on; a station
# section that CONFIG has replaces the one of LIVE, and no other mark is
# lost.  Section names are matched as halvex
# matches them: the text between "[" and the first "]", trimmed, in any
# letter case; a header that repeats a name continues that section.  Lines
# before the first header of LIVE belong to the configuration and are
# dropped.  LIVE is replaced in one step (written beside it, then renamed),
# so it is always either the old or the new file; the new one is readable
# only by its owner and group, since it holds the database password.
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

# A name of its own beside LIVE, made afresh: nothing planted there is
# written through.
next=$(mktemp "$live.XXXXXX")
trap 'rm -f "$next"' EXIT
chmod 0640 "$next"
if [ -e "$live" ]; then
  set -- "$config" "$live"
else
  set -- "$config"
fi

LC_ALL=C awk -v config="$config" '
  # The name of a section header line, or a single "\n" for any other line.
  # A UTF-8 byte-order mark in front of the first line is no part of it.
  function header(line,   end, name) {
    if (FNR == 1)
      sub(/^\357\273\277/, "", line)
    if (substr(line, 1, 1) != "[")
      return "\n"
    end = index(substr(line, 2), "]")
    if (end == 0)
      return "\n"
    name = substr(line, 2, end - 1)
    gsub(/^[ \t\r\f\v]+|[ \t\r\f\v]+$/, "", name)
    return tolower(name)
  }
  # The configuration by its name, so that an empty one is still told apart.
  FILENAME == config {
    name = header($0)
    if (name != "\n")
      configured[name] = 1
    print
    next
  }
  {
    name = header($0)
    if (name != "\n") {
      keep = name != "" && !(name in configured) \
             && name !~ /^(system|database|mail|log|stats|group[0-9]+)$/
      if (keep)
        print ""
    }
    if (keep)
      print
  }
' "$@" > "$next"

# The new file reaches the disk before it takes the place of the old one.
sync "$next" 2>/dev/null || true
mv -f "$next" "$live"
trap - EXIT
