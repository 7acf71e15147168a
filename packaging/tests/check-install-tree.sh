#!/usr/bin/env bash
# `cmake --install` of a build puts every file under the prefix where a Linux desktop finds it,
# and the installed hminstall starts the wizard installed beside it, not the build tree's.
# Usage: check-install-tree.sh BUILD_DIR BINDIR DATADIR MANDIR APP_ID
set -euo pipefail
build=$1
bindir=$2
datadir=$3
mandir=$4
id=$5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log"
root=$scratch/root/usr
outside=$(find "$scratch/root" -mindepth 1 -maxdepth 1 ! -name usr)
[[ -z "$outside" ]] || fail "the install wrote outside the prefix: $outside"

programs=(hminstall hmpack mkcd)
[[ -x "$build/app/hminstall-wizard" ]] && programs+=(hminstall-wizard)
for name in "${programs[@]}"; do
  [[ -x "$root/$bindir/$name" ]] || fail "$bindir/$name is not installed"
done
version=$("$root/$bindir/hminstall" --version) || fail "the installed hminstall --version fails"
[[ "$version" == "hminstall "* ]] || fail "the installed hminstall --version says '$version'"

[[ -f "$root/$datadir/applications/$id.desktop" ]] || fail "the menu entry is not installed"
[[ -f "$root/$datadir/metainfo/$id.metainfo.xml" ]] || fail "the AppStream record is not installed"

# Every icon is a PNG as wide and as high as the theme folder it lies in says.
icons=0
for png in "$root/$datadir"/icons/hicolor/*/apps/hminstall.png; do
  [[ -f "$png" ]] || continue
  icons=$((icons + 1))
  folder=$(basename "$(dirname "$(dirname "$png")")")
  # The signature, then IHDR's length and type, then its width and height, big-endian.
  header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  signature=${header:0:16} width=${header:32:8} height=${header:40:8}
  [[ "$signature" == 89504e470d0a1a0a ]] || fail "$folder/apps/hminstall.png is no PNG"
  [[ "$((16#$width))x$((16#$height))" == "$folder" ]] ||
    fail "$folder/apps/hminstall.png is $((16#$width))x$((16#$height))"
done
[[ $icons -ge 2 ]] || fail "$icons icons in the hicolor theme (16x16, 32x32 and 48x48 expected)"
[[ -f "$root/$datadir/icons/hicolor/48x48/apps/hminstall.png" ]] || fail "no 48x48 icon"

for page in hminstall hmpack mkcd; do
  gzip -t "$root/$mandir/man1/$page.1.gz" 2>/dev/null || fail "man1/$page.1.gz is not installed whole"
done
[[ "$(readlink "$root/$mandir/man1/hminstall-wizard.1.gz")" == hminstall.1.gz ]] ||
  fail "man1/hminstall-wizard.1.gz does not lead to hminstall.1.gz"
for document in copyright changelog.gz; do
  [[ -f "$root/$datadir/doc/hminstall/$document" ]] || fail "doc/hminstall/$document is not installed"
done

# A stand-in wizard in the installed tree records how it was started.
wizard=$root/$bindir/hminstall-wizard
rm -f "$wizard"
printf '#!/bin/sh\necho "$0 $#" > "%s"\n' "$scratch/started" >"$wizard"
chmod +x "$wizard"
env -u HMINSTALL_UI_SCRIPT timeout 30 "$root/$bindir/hminstall" </dev/null >/dev/null 2>&1 || true
started=$(cat "$scratch/started" 2>/dev/null || echo "nothing")
[[ "$started" == "$wizard 0" ]] ||
  fail "the installed hminstall started '$started' instead of the wizard beside it, $wizard"

[[ $failures -eq 0 ]] || exit 1
echo "install tree: ${#programs[@]} programs, $icons icons, the menu entry, AppStream record and manual pages"
