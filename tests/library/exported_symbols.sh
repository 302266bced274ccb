#!/usr/bin/env bash
# The shared library is named for its major version and exports exactly the
# functions that the public header declares, nothing of the codec inside.
# Usage: exported_symbols.sh LIBRARY HEADER
set -euo pipefail
library=$1 header=$2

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
