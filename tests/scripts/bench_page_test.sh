#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/bench-page, which `make bench` runs: the report lands between the
# page's two marks in place of the last one, the line naming its commit first
# and its headings one level down, the rest of the page as it was; a page
# without both marks, or a report naming no commit, leaves the page as it is;
# the page is replaced, never written through a link.
# Usage: bench_page_test.sh SCRIPTS_FOLDER
set -uo pipefail

tool=$(cd "$1" && pwd)/bench-page
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-page-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

begin='<!-- make bench writes from here to the next mark: the report of its last run -->'
end='<!-- the end of what make bench writes -->'
page() { # the page with these lines between its marks
  printf '# Performance\n\n## Latest results\n\n%s\n\n' "$begin"
  printf '%s\n' "$@"
  printf '\n%s\n\n## Afterwards\n\nkept\n' "$end"
}
printf 'Run 2026-12-21 10:00 UTC on commit 1234abc.\n\n### The calls\n\n| a | b |\n' >"$work/report.md"

page "Run 2026-12-20 14:52 UTC on commit a4e88b6." "" "#### Old" "old figures" >"$work/page.md"
"$tool" "$work/report.md" "$work/page.md" >/dev/null || fail "a page with its marks was refused"
page "Run 2026-12-21 10:00 UTC on commit 1234abc." "" "#### The calls" "" "| a | b |" >"$work/want.md"
cmp -s "$work/page.md" "$work/want.md" || fail "the page is not the report between the rest: $(diff "$work/want.md" "$work/page.md")"
# Again: the same page, nothing doubled.
"$tool" "$work/report.md" "$work/page.md" >/dev/null
cmp -s "$work/page.md" "$work/want.md" || fail "a second run changed the page: $(diff "$work/want.md" "$work/page.md")"

# Pages it must leave as they are.
printf '# No marks\n' >"$work/unmarked.md"
page "x" >"$work/twice.md"
printf '%s\n' "$begin" >>"$work/twice.md"
for name in unmarked twice; do
  cp "$work/$name.md" "$work/$name.before"
  "$tool" "$work/report.md" "$work/$name.md" 2>/dev/null && fail "$name: the page was taken"
  cmp -s "$work/$name.md" "$work/$name.before" || fail "$name: the page changed"
done
printf 'no commit here\n' >"$work/bare.md"
page "kept" >"$work/kept.md"
cp "$work/kept.md" "$work/kept.before"
"$tool" "$work/bare.md" "$work/kept.md" 2>/dev/null && fail "a report naming no commit was taken"
cmp -s "$work/kept.md" "$work/kept.before" || fail "a report naming no commit changed the page"

# A link in the page's place is replaced; what it pointed at stays.
page "old" >"$work/target.md"
cp "$work/target.md" "$work/target.before"
ln -s target.md "$work/linked.md"
"$tool" "$work/report.md" "$work/linked.md" >/dev/null || fail "the linked page was refused"
[ -L "$work/linked.md" ] && fail "written through the link"
cmp -s "$work/target.md" "$work/target.before" || fail "the link's target changed"
[ -z "$(find "$work" -name '.*.md.*')" ] || fail "a temporary file was left: $(find "$work" -name '.*.md.*')"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
