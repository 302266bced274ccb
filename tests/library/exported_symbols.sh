#!/usr/bin/env bash
# The shared library is named for its major version and exports exactly the
# functions that the public header declares, nothing of the codec inside; the
# Debian package's symbols file records exactly those functions.
# Usage: exported_symbols.sh LIBRARY HEADER SYMBOLS_FILE
set -euo pipefail
library=$1 header=$2 symbols=$3

soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [ "$soname" != libsorvel.so.1 ]; then
  echo "SONAME is '$soname', not libsorvel.so.1"
  exit 1
fi

declared=$(grep -E '^SORVEL_API ' "$header" | grep -oE 'sorvel_[a-z_0-9]+\(' | tr -d '(' | sort)
exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort)
if [ -z "$declared" ] || [ "$declared" != "$exported" ]; then
  echo "declared in $header:"; echo "$declared"
  echo "exported by $library:"; echo "$exported"
  exit 1
fi
echo "$library ($soname) exports the $(echo "$declared" | wc -l) functions of the header"
recorded=$(awk '/^ / { sub(/@Base$/, "", $1); print $1 }' "$symbols" | sort)
if [ "$(head -n 1 "$symbols")" != "$soname libsorvel1 #MINVER#" ] || [ "$declared" != "$recorded" ]; then
  echo "$symbols does not record the functions of $header for $soname:"; diff <(echo "$declared") <(echo "$recorded") || true
  exit 1
fi
echo "$symbols records them"
