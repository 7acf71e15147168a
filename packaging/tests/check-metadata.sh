#!/usr/bin/env bash
# The menu entry and the AppStream record validate clean, name each other, and every release
# record (AppStream, Debian changelog, manual pages) carries the project's version.
# Usage: check-metadata.sh PACKAGING_DIR VERSION    (exit 77: a validator is not installed)
set -euo pipefail
dir=$1
version=$2
id=org.hminstall.hminstall
desktop=$dir/$id.desktop
metainfo=$dir/$id.metainfo.xml
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done

if ! out=$(desktop-file-validate "$desktop" 2>&1) || [[ -n "$out" ]]; then
  fail "desktop-file-validate $desktop is not silent:"$'\n'"$out"
fi
if ! out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) ||
   grep -qE '^[EWI]: ' <<<"$out"; then
  fail "appstreamcli validate --no-net $metainfo:"$'\n'"$out"
fi

value() { sed -n "s/^$1=//p" "$desktop"; }
[[ "$(value Exec)" == hminstall ]] || fail "the menu entry starts '$(value Exec)', not hminstall"
icon=$(sed -n 's:.*<icon type="stock">\(.*\)</icon>.*:\1:p' "$metainfo")
[[ "$(value Icon)" == hminstall && "$icon" == hminstall ]] ||
  fail "the icon is '$(value Icon)' in the menu entry and '$icon' in the AppStream record, not hminstall"
grep -q "<id>$id</id>" "$metainfo" || fail "the AppStream record's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the AppStream record does not launch $id.desktop"

newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[[ "$newest" == "$version" ]] || fail "the newest AppStream release is '$newest', the project is $version"
changelog=$(sed -n '1s/^hminstall (\([^)]*\)).*/\1/p' "$dir/changelog")
[[ "$changelog" == "$version" ]] || fail "the changelog's newest entry is '$changelog', the project is $version"
for page in "$dir"/man/*.1; do
  grep -q "^\.TH .* \"HMInstall $version\"" "$page" || fail "$(basename "$page") is not of HMInstall $version"
done

[[ $failures -eq 0 ]] || exit 1
echo "metadata: the menu entry, the AppStream record and the version records agree"
