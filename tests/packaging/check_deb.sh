#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what a Debian user would install:
# the program, its menu entry, its icons and a valid AppStream description, with dependencies
# on the shared libraries the program links and on the Qt plugins it loads at run time, and
# recommendations of a CJK font and Qt's Chinese translations.
#   check_deb.sh <build folder>
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "0 passed, 1 failed"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack could not build the package"
}
deb="$(ls "$work"/quillax_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || fail "no quillax_*.deb was made"

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for path in \
  ./usr/bin/quillax \
  ./usr/share/applications/quillax.desktop \
  ./usr/share/icons/hicolor/scalable/apps/quillax.svg \
  ./usr/share/icons/hicolor/48x48/apps/quillax.png \
  ./usr/share/icons/hicolor/256x256/apps/quillax.png \
  ./usr/share/metainfo/org.quillax.Quillax.metainfo.xml; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
# Nothing of the build or the tests goes into the package.
if grep -qE 'test|bench|demo-site|\.a$' <<<"$contents"; then
  fail "the package holds build or test files: $(grep -E 'test|bench|demo-site|\.a$' <<<"$contents" | head -n 3)"
fi

depends="$(dpkg-deb -f "$deb" Depends)"
recommends="$(dpkg-deb -f "$deb" Recommends)"
# The names in a field, one a line, without versions or alternatives' bars.
names() { tr ',|' '\n\n' <<<"$1" | sed 's/(.*//; s/^ *//; s/ *$//' | grep -v '^$'; }
names_in() { # field-text package
  names "$1" | grep -qxF "$2"
}
for lib in libqt6core6 libqt6webenginewidgets6 libqt6widgets6 libqt6sql6-sqlite qt6-qpa-plugins; do
  names_in "$depends" "$lib" || fail "Depends does not name $lib: $depends"
done
for package in fonts-noto-cjk qt6-translations-l10n; do
  names_in "$recommends" "$package" || fail "Recommends does not name $package: $recommends"
done
# What the program loads without linking it comes from a package the fields name, as this
# machine's packages ship it: the SQLite driver and the X11 platform plugin must be there,
# Qt's Chinese translations and a CJK font should be.
owner() { dpkg -S "$1" 2>/dev/null | head -n 1 | sed 's/:.*//'; }
for file in qt6/plugins/sqldrivers/libqsqlite.so qt6/plugins/platforms/libqxcb.so; do
  package="$(owner "$file")"
  [ -n "$package" ] || fail "no installed package ships $file"
  names_in "$depends" "$package" || fail "Depends lacks $package, which ships $file: $depends"
done
for file in qt6/translations/qtbase_zh_CN.qm NotoSansCJK-Regular.ttc; do
  package="$(owner "$file")"
  [ -n "$package" ] || fail "no installed package ships $file"
  names_in "$recommends" "$package" || fail "Recommends lacks $package, which ships $file: $recommends"
done
[ "$(dpkg-deb -f "$deb" Package)" = quillax ] || fail "the package is not named quillax"

dpkg-deb -x "$deb" "$work/root"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net \
    "$work/root/usr/share/metainfo/org.quillax.Quillax.metainfo.xml" >"$work/as.log" 2>&1 || {
    cat "$work/as.log"
    fail "the AppStream description does not validate"
  }
fi
grep -q '^Exec=quillax' "$work/root/usr/share/applications/quillax.desktop" ||
  fail "the menu entry does not start the program"
echo "1 passed, 0 failed"
