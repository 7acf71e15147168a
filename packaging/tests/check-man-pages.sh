#!/usr/bin/env bash
# The manual pages render without a warning and document every option, command and environment
# variable that the programs' --help names.
# Usage: check-man-pages.sh MANDIR HMINSTALL HMPACK MKCD    (exit 77: man is not installed)
set -euo pipefail
mandir=$1
declare -A program=([hminstall]=$2 [hmpack]=$3 [mkcd]=$4)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

command -v man >/dev/null || { echo "SKIP: man is not installed" >&2; exit 77; }

# Option names in the option lines of a help text ("  -h,--help  ...", "  --cd TEXT  ...").
options() { grep -E '^ +-' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }

for name in hminstall hmpack mkcd; do
  page=$mandir/$name.1
  if ! warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || [[ -n "$warnings" ]]; then
    fail "$name.1 renders with warnings:"$'\n'"$warnings"
  fi
  # Long lines and no hyphenation, so that every name stands whole in the text.
  text=$(MANWIDTH=250 man --nh --nj -P cat -l "$page" 2>/dev/null)
  help=$("${program[$name]}" --help)
  names=$(options <<<"$help")
  if [[ $name == hmpack ]]; then
    commands=$(sed -n '/^Subcommands:/,$p' <<<"$help" | awk 'NR > 1 && NF { print $1 }')
    [[ -n "$commands" ]] || fail "hmpack --help names no command"
    for command in $commands; do
      grep -qE "^ +$command " <<<"$text" || fail "hmpack.1 does not describe the command $command"
      names+=$'\n'$("${program[$name]}" "$command" --help | options)
    done
  fi
  names+=$'\n'$(grep -oE 'HMINSTALL_[A-Z_]+' <<<"$help" || true)
  for option in $(sort -u <<<"$names"); do
    grep -qF -- "$option" <<<"$text" || fail "$name.1 does not document $option"
  done
done

[[ $failures -eq 0 ]] || exit 1
echo "man pages: hminstall.1, hmpack.1 and mkcd.1 render clean and document every option"
