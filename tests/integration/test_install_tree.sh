#!/usr/bin/env bash
# `cmake --install` into a staging root lays out what a desktop needs, and the desktop's own
# validators accept it: desktop-file-validate, appstreamcli, and man rendering the manual page
# without a warning. The installed program answers --version from its installed place.
set -euo pipefail
build=${ORVANE_BUILD_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh test installs it)"
done

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
usr=$work/root/usr

for file in bin/orvanemenu share/applications/orvanemenu.desktop share/metainfo/org.orvanemenu.OrvaneMenu.metainfo.xml \
  share/icons/hicolor/scalable/apps/orvanemenu.svg share/icons/hicolor/symbolic/apps/orvanemenu-symbolic.svg \
  share/icons/hicolor/16x16/apps/orvanemenu.png share/icons/hicolor/256x256/apps/orvanemenu.png \
  share/man/man1/orvanemenu.1.gz share/doc/orvanemenu/copyright share/doc/orvanemenu/changelog.gz; do
  [ -f "$usr/$file" ] || fail "$file is not installed"
done
# The modules (XEmbed fallback, media engine, HTTP client) sit in the program's private library
# folder, which the program finds.
for module in orvanemenu-xembed.so orvanemenu-engine.so orvanemenu-http.so; do
  found=$(find "$usr/lib" -path "*/orvanemenu/$module")
  [ "$(echo "$found" | wc -l)" = 1 ] && [ -n "$found" ] || fail "$module not in one private folder: $found"
done
leftovers=$(find "$work/root" -type f | grep -vE "^$usr/(bin|lib|share)/" || true)
[ -z "$leftovers" ] || fail "installed outside bin, lib and share: $leftovers"

desktop-file-validate "$usr/share/applications/orvanemenu.desktop" >"$work/desktop.log" 2>&1 \
  || { cat "$work/desktop.log"; fail "desktop-file-validate"; }
[ ! -s "$work/desktop.log" ] || { cat "$work/desktop.log"; fail "desktop-file-validate has remarks"; }

# AppStream 1.0 (Debian 13) also warns that no homepage is named; the program has none yet, and
# AppStream 0.16 (Debian 12) knows no such check, nor its name to override.
appstream_overrides=()
case "$(appstreamcli --version)" in
  *"version: 0."*) ;;
  *) appstream_overrides=(--override=url-homepage-missing=info) ;;
esac
appstreamcli validate --no-net --pedantic "${appstream_overrides[@]}" \
  "$usr/share/metainfo/org.orvanemenu.OrvaneMenu.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "appstreamcli validate"; }

# Rendered as a user reads it; groff's warnings (-ww through man) go to standard error.
# In the C locale: under a language the machine has not generated, man would warn of the locale.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/orvanemenu.1.gz" >"$work/man.txt" 2>"$work/man.err" \
  || { cat "$work/man.err"; fail "man"; }
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man page warnings"; }
for text in "orvanemenu - live radio player" "--print-settings" "defaults.json" "streamBaseURL" \
  "ORVANEMENU_AUDIO_SINK" "ORVANEMENU_TRAY" "XDG_CONFIG_HOME" "autostart/orvanemenu.desktop"; do
  grep -qF -- "$text" "$work/man.txt" || { cat "$work/man.txt"; fail "man page lacks $text"; }
done

version=$("$usr/bin/orvanemenu" --version)
[[ "$version" =~ ^orvanemenu\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "installed --version said: $version"
echo "passed"
