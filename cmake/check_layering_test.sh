#!/bin/sh
# The layering check passes on the tree, and fails on a copy of the tree in
# which a lower folder includes from a higher one.
set -eu
root=$1
python3 "$root/cmake/check_layering.py" "$root"

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp "$root/DEVELOPERS.md" "$copy/"
for folder in log app; do
  mkdir "$copy/$folder"
  cp "$root/$folder"/*.cpp "$root/$folder"/*.h "$copy/$folder/"
done
python3 "$root/cmake/check_layering.py" "$copy"
echo '#include "app/driver.h"' >> "$copy/log/output.cpp"
if python3 "$root/cmake/check_layering.py" "$copy"; then
  echo "an include from app/ into log/ went unnoticed"
  exit 1
fi
