#!/usr/bin/env bash
# Fails on an include that points up the library's layers or out of the library. Arrows point
# down only: plugin/ includes plugin/; framework/ includes plugin/ and framework/; effects/
# includes those and effects/. None of them includes host/, companion/, cli/, bench/, tests/ or
# a path with "..": the library reaches the host and the companion only through what it is
# handed at run time.
set -euo pipefail
cd "$(dirname "$0")/.."
ours="plugin framework effects host companion cli bench tests fuzz"
status=0
checked=0
check() {  # check LAYER ALLOWED-TOP-FOLDERS...
  local layer=$1
  shift
  local allowed=" $* " line file rest lineno text target quoted
  while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    lineno=${rest%%:*}
    text=${rest#*:}
    if [[ $text =~ \"([^\"]*)\" ]]; then
      target=${BASH_REMATCH[1]}
      quoted=1
    elif [[ $text =~ \<([^\>]*)\> ]]; then
      target=${BASH_REMATCH[1]}
      quoted=0
      # A system or library header: only a folder of this repository would be a layer.
      [[ " $ours " == *" ${target%%/*} "* ]] || continue
    else
      continue
    fi
    checked=$((checked + 1))
    if [[ $target == *..* || ($quoted == 1 && $target != */*) ||
      $allowed != *" ${target%%/*} "* ]]; then
      echo "$file:$lineno: $layer/ may not include \"$target\"" >&2
      status=1
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.inl' \
    '^[[:space:]]*#[[:space:]]*include' "$layer/")
}
check plugin plugin
check framework plugin framework
check effects plugin framework effects
[ $status -eq 0 ] && echo "check-layers: $checked includes of plugin/, framework/ and effects/ point down"
exit $status
