#!/bin/sh
# Writes a STATIS table for the drawing benchmark into an SQLite database:
# hourly runs of the program over DAYS days up to ten minutes ago, each
# inserting one row per channel for STATIONS x 4 channels (BHZ, BHN, BHE,
# HHZ, location 00), ids in run order as the program numbers them.  Most
# checks find data; every channel has a few short absences and now and then
# data in the future.
# Usage: bench/halvexdl_generate.sh <database> <days> [stations]
set -eu
db=$1
days=$2
stations=${3:-500}
now=$(date -u +%s)
rm -f "$db"
sqlite3 "$db" <<SQL
CREATE TABLE statis (id integer not null,sta varchar(6),chan varchar(8),lcode varchar(8),maxtime datetime,maxitime double,checktime datetime,flags integer,primary key (id));
WITH RECURSIVE
  runs(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM runs WHERE k < $days * 24 - 1),
  channels(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM channels WHERE j < $stations * 4 - 1),
  checks AS (
    SELECT k * $stations * 4 + j + 1 AS id, j, $now - 600 - ($days * 24 - 1 - k) * 3600 + j / 100 AS t,
           CASE WHEN (k + j * 7) % 97 < 3 THEN 0 WHEN (k + j) % 541 = 0 THEN 2 ELSE 1 END AS flags
    FROM runs, channels)
INSERT INTO statis
SELECT id, printf('S%03d', j / 4), CASE j % 4 WHEN 0 THEN 'BHZ' WHEN 1 THEN 'BHN' WHEN 2 THEN 'BHE' ELSE 'HHZ' END,
       '00', datetime(t - 60 + (flags = 2) * 7200, 'unixepoch'), t - 60 + (flags = 2) * 7200,
       datetime(t, 'unixepoch'), flags
FROM checks ORDER BY id;
SQL
