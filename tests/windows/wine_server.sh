#!/bin/sh
# The Wine server of the Windows tests, as the CTest fixture around them:
# "start" runs before the first test labelled windows and keeps one server up
# (each program under Wine then starts in a fraction of a second, under QEMU's
# emulator too), "stop" ends it after the last. It is the server of the prefix
# that scripts/windows.sh set up (SORVEL_WINEPREFIX, from build/wine.env);
# without that there is nothing to start, and the Windows tests skip.
# Usage: wine_server.sh start|stop
set -eu
if [ -z "${SORVEL_WINEPREFIX:-}" ]; then
  echo "No Wine set up (build/wine.env): no server to $1"
  exit 0
fi
export WINEPREFIX="$SORVEL_WINEPREFIX" WINEDEBUG=-all
status=0
case "$1" in
  # 2: a server of this prefix is already up.
  start) timeout 60 wineserver -p || status=$?; [ $status -eq 0 ] || [ $status -eq 2 ] ;;
  # 1: no server was up.
  stop) timeout 60 wineserver -k || status=$?; [ $status -eq 0 ] || [ $status -eq 1 ] ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
