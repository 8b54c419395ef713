#!/usr/bin/env bash
# Writes realpages.golden: for each page of pages.txt (paths under
# /usr/share/doc) the SHA-256 of the page and of the factor lines zbanalyse
# prints for it with three keyword lines (the "# PAGE | KEYWORDS" header
# lines left out). The options rotate with the line number, so plain, texts
# shown, partial and case-sensitive measures are all covered; every fifth
# page is analysed as a local file.
#   record.sh BUILD_DIR   (writes realpages.golden beside this script)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zbanalyse=${1:?build dir}/bin/zbanalyse
keywords='the function,python,"return value"'
out="$here/realpages.golden"
{
  echo "# page | options | page sha256 | factor lines | factor lines sha256"
  echo "# keywords: $keywords"
  n=0
  while read -r page; do
    [ -n "$page" ] || continue
    case $((n % 4)) in
      0) opts="" ;;
      1) opts="--show-texts" ;;
      2) opts="--partial" ;;
      3) opts="--case --show-texts" ;;
    esac
    base=(--base "http://docs.example.org/doc/$page")
    label=$opts
    if [ $((n % 5)) -eq 4 ]; then base=(); label="--local${opts:+ $opts}"; fi
    file=/usr/share/doc/$page
    # shellcheck disable=SC2086
    lines=$("$zbanalyse" "$file" --keywords "$keywords" "${base[@]}" $opts | grep -v '^# ')
    printf '%s|%s|%s|%s|%s\n' "$page" "$label" "$(sha256sum < "$file" | cut -d' ' -f1)" \
      "$(printf '%s\n' "$lines" | wc -l)" "$(printf '%s\n' "$lines" | sha256sum | cut -d' ' -f1)"
    n=$((n + 1))
  done < "$here/pages.txt"
} > "$out"
