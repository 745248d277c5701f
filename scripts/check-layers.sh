#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The layers, lowest first:
# a folder may include its own headers and those of every folder before it in this list. npapi/
# is the browser interface alone; browser/ is a program of its own beside the plug-in, which
# it loads as a browser would (dlopen), so it sees the interface and the toolbox, never host/.
# tools/, tests/, bench/ and fuzz/ stand outside the layers and may include any of them.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(toolbox platform text score notation tablature_chords playback singing import registration npapi host)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

allowed() {  # allowed <including layer> <included layer>
  local from=$1 to=$2
  if [ "$from" = browser ]; then
    [ "$to" = browser ] || [ "$to" = npapi ] || [ "$to" = toolbox ] || [ "$to" = platform ]
    return
  fi
  [ "$to" = npapi ] && { [ "$from" = npapi ] || [ "$from" = host ]; return; }
  [ -n "${rank[$to]+x}" ] || return 1
  [ "${rank[$to]}" -le "${rank[$from]}" ] && [ "$to" != npapi ]
}

status=0
for from in "${layers[@]}" browser; do
  [ -d "$from" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}; rest=${hit#*:}; line=${rest%%:*}
    header=$(sed -E 's/.*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$rest")
    to=${header%%/*}
    [ "$to" = "$header" ] && continue  # a file beside it, or a system header in quotes
    case " ${layers[*]} browser tools tests bench fuzz " in *" $to "*) ;; *) continue ;; esac
    if ! allowed "$from" "$to"; then
      echo "$file:$line: $from/ includes $header, a layer it may not see" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$from" --include='*.h' --include='*.cpp' --include='*.c' || true)
done
[ $status -eq 0 ] && echo "layers: no include of a higher layer"
exit $status
