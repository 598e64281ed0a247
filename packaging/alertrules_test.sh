#!/bin/sh
# The alerting rules the package ships for the metrics file of -prom:
# promtool takes them, and their unit tests (halvex-alerts.test.yml) show
# each rule firing and staying silent when it should.
#
#   alertrules_test.sh PACKAGING_SOURCE_DIR
set -eu
if ! command -v promtool >/dev/null 2>&1; then
  echo "promtool is missing (Debian package prometheus)"
  exit 77
fi
promtool check rules "$1/halvex-alerts.rules.yml"
promtool test rules "$1/halvex-alerts.test.yml"
