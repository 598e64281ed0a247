#!/bin/sh
# Makes the ini file that a scheduled run of halvex works on from the
# administrator's configuration and the program's memory of the channels.
#
#   prepare-ini CONFIG LIVE
#
# LIVE becomes: CONFIG as it is, then every section of the previous LIVE
# whose name CONFIG does not have (the station sections with the channels'
# time marks and states, which only the program writes).  A section that
# CONFIG has replaces the one of LIVE, so a changed option applies from the
# next run and no mark is lost.  Section names are matched as halvex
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

umask 027
next="$live.prepare"
trap 'rm -f "$next"' EXIT
if [ -e "$live" ]; then
  set -- "$config" "$live"
else
  set -- "$config"
fi

LC_ALL=C awk '
  # The name of a section header line, or a single "\n" for any other line.
  function header(line,   end, name) {
    if (substr(line, 1, 1) != "[")
      return "\n"
    end = index(substr(line, 2), "]")
    if (end == 0)
      return "\n"
    name = substr(line, 2, end - 1)
    gsub(/^[ \t\r\f\v]+|[ \t\r\f\v]+$/, "", name)
    return tolower(name)
  }
  FNR == 1 { part++ }
  part == 1 {
    name = header($0)
    if (name != "\n")
      configured[name] = 1
    print
    next
  }
  {
    name = header($0)
    if (name != "\n") {
      keep = name != "" && !(name in configured)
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
