#!/usr/bin/env bash
# The Debian package: CPack builds it from the build tree; it holds every file a desktop
# installation needs; unpacked, both programs answer --version and find their catalogues beside
# them; the desktop entry, the metainfo and lintian find no error. No network.
#   check_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2

skip() {
    echo "SKIP: $*"
    exit 77
}
for tool in cpack dpkg-deb dpkg-shlibdeps fakeroot desktop-file-validate appstreamcli lintian; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (tools/deps.sh installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/hivemeter-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "== building the package"
timeout 600 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(find "$work/out" -maxdepth 1 -name "hivemeter_${version}_*.deb" | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no hivemeter_${version}_*.deb"; exit 1; }
echo "$(basename "$deb")"

echo "== contents"
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
expected=(
    /usr/bin/hivemeter
    /usr/bin/hivemeter-collector
    /usr/share/applications/org.hivemeter.Hivemeter.desktop
    /usr/share/metainfo/org.hivemeter.Hivemeter.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/org.hivemeter.Hivemeter.svg
    /usr/share/man/man1/hivemeter.1.gz
    /usr/share/man/man1/hivemeter-collector.1.gz
    /usr/share/locale/de/LC_MESSAGES/hivemeter.mo
    /usr/share/hivemeter/list_config.xml
    /usr/lib/systemd/user/hivemeter-collector.service
    /usr/share/doc/hivemeter/copyright
    /usr/share/doc/hivemeter/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/org.hivemeter.Hivemeter.png")
done
for file in "${expected[@]}"; do
    grep -qxF "$file" "$work/contents" || fail "the package lacks $file"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libqt6widgets6 libcurl4 libmicrohttpd12; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library"
done

echo "== unpacked"
root=$work/root
dpkg-deb -x "$deb" "$root"
# No display: --help and --version answer without one.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE "$@"; }
answer=$(run LC_ALL=C.UTF-8 timeout 30 "$root/usr/bin/hivemeter" --version) || fail "hivemeter --version failed"
[ "$answer" = "hivemeter $version" ] || fail "hivemeter --version says '$answer'"
answer=$(run LC_ALL=C.UTF-8 timeout 30 "$root/usr/bin/hivemeter-collector" --version) ||
    fail "hivemeter-collector --version failed"
[ "$answer" = "hivemeter-collector $version" ] || fail "hivemeter-collector --version says '$answer'"
# The catalogue installed beside the program, not the build tree's, translates the help.
help=$(run LC_ALL=de_DE.UTF-8 timeout 30 "$root/usr/bin/hivemeter" --help) || fail "hivemeter --help failed"
grep -q -- "--config-dir" <<<"$help" || fail "the help lacks --config-dir"
grep -q "Beobachtet beliebig viele BOINC-Clients" <<<"$help" || fail "the help is not German under de_DE: $help"

echo "== validators"
desktop-file-validate "$root/usr/share/applications/org.hivemeter.Hivemeter.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.hivemeter.Hivemeter.metainfo.xml" || fail "appstreamcli"

echo "== lintian"
# Lintian warns against running as root; it still checks.
timeout 600 lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E:' "$work/lintian.log"; then
    fail "lintian reports errors"
fi

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package ok"
