#!/usr/bin/env bash
# Checks the Windows release made from BUILD (default build/mingw, built):
#
# 1. Reproducible: the source tree copied to another folder and built there in
#    a build folder of its own gives byte-identical VRNX_EX.DLL, tracing
#    VRNXX.dll and VRNX_DL.HLP.
# 2. The installer under Wine, started through cmd from a batch file with an
#    extension folder whose path holds a space: a silent install into an
#    fresh folder puts the zip's very bytes in place and registers the
#    uninstaller; the simulated host loads the extension from there; the
#    uninstaller removes what was installed and nothing else (the folder
#    only when the installer made it); over an older
#    release (the same sources stamped with a lower version) the installer
#    upgrades; the older installer over the newer version exits 3 and changes
#    nothing unless given /REPLACENEWER; without /D it exits 2.
#
# usage: scripts/check-release.sh [BUILD]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
fail() { echo "check-release: $*" >&2; exit 1; }

if [ "${1:-}" = "--in-display" ]; then
  # 2. Under an X server of its own; $work holds both installers and the zip.
  build="$2" work="$3" version="$4" older="$5"
  export WINEDEBUG=-all
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  drive_c="$WINEPREFIX/drive_c"
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VRNX_EX'
  setup="$(winepath -w "$work/VRNX_EX-$version-setup.exe")"
  old_setup="$(winepath -w "$work/old/VRNX_EX-$older-setup.exe")"

  # Runs a batch file's one command through cmd, as a deployment script
  # would, and waits for everything it started; prints the exit code.
  run_batch() {
    printf '@echo off\r\n%s\r\nexit %%ERRORLEVEL%%\r\n' "$1" >"$work/step.bat"
    local status=0
    timeout 300 wine cmd /c "$(winepath -w "$work/step.bat")" >>"$work/wine.log" 2>&1 || status=$?
    wineserver -w
    echo "$status"
  }
  # The files under a folder (relative paths, sorted), one a line.
  listing() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
  dll_version() { python3 "$here/pe_version.py" "$1" | sed -n 's/^FileVersion \(.*\)$/\1/p' | head -1; }
  registered() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v v="$1" '$1 == v {print $3}'; }
  same_as_zip() {
    for f in VRNX_EX.DLL VRNX_DL.HLP trace/VRNXX.dll trace/VRNXX_TRACE.txt; do
      cmp -s "$2/$f" "$1/$f" || fail "$1/$f is not the release's $f"
    done
  }
  installed="VRNX_DL.HLP
VRNX_EX-uninstall.exe
VRNX_EX.DLL
trace/VRNXX.dll
trace/VRNXX_TRACE.txt"

  # A fresh extension folder.
  folder='C:\Host Folder\Extensions'
  dir="$drive_c/Host Folder/Extensions"
  status=$(run_batch "\"$setup\" /S /D=$folder")
  [ "$status" = 0 ] || fail "silent install exited $status"
  [ "$(listing "$dir")" = "$installed" ] ||
    fail "the extension folder holds: $(listing "$dir" | tr '\n' ' ')"
  same_as_zip "$dir" "$work/zip"
  [ "$(registered DisplayVersion)" = "$version" ] || fail "no uninstaller registered for $version"
  echo "check-release: silent install into '$folder': the release's files, uninstaller registered"

  out=$(timeout 300 wine "$build/bin/vrnx-host.exe" "$folder\\VRNX_EX.DLL" 2>&1) ||
    { echo "$out" >&2; fail "vrnx-host.exe did not run the installed extension"; }
  for line in "SetupDlabDLL: 1" "FinishDlabDLL: 1" "Host memory outstanding: 0 blocks, 0 fonts"; do
    grep -qF "$line" <<<"$out" || { echo "$out" >&2; fail "installed extension: missing '$line'"; }
  done
  echo "check-release: the simulated host loads the installed VRNX_EX.DLL"

  # Files the user and other vendors put there after the installation.
  echo "my notes" >"$dir/notes.txt"
  echo "another vendor's extension" >"$dir/OTHER_EX.DLL"
  status=$(run_batch "\"$folder\\VRNX_EX-uninstall.exe\" /S")
  [ "$status" = 0 ] || fail "silent uninstall exited $status"
  [ "$(listing "$dir")" = "$(printf 'OTHER_EX.DLL\nnotes.txt')" ] ||
    fail "after uninstalling the folder holds: $(listing "$dir" | tr '\n' ' ')"
  [ -z "$(registered DisplayVersion)" ] || fail "the uninstaller left its registry entry"
  echo "check-release: the uninstaller removed its files; the user's and another vendor's stay"

  # Upgrade and downgrade in a folder the installer makes.
  folder='C:\Host Folder\Upgrade Test'
  dir="$drive_c/Host Folder/Upgrade Test"
  status=$(run_batch "\"$old_setup\" /S /D=$folder")
  [ "$status" = 0 ] || fail "installing $older exited $status"
  [ "$(dll_version "$dir/VRNX_EX.DLL")" = "$older.0" ] || fail "$older is not in place"
  status=$(run_batch "\"$setup\" /S /D=$folder")
  [ "$status" = 0 ] || fail "the upgrade from $older exited $status"
  [ "$(listing "$dir")" = "$installed" ] || fail "after the upgrade: $(listing "$dir" | tr '\n' ' ')"
  same_as_zip "$dir" "$work/zip"
  [ "$(registered DisplayVersion)" = "$version" ] || fail "the upgrade left the entry at $(registered DisplayVersion)"
  echo "check-release: $version installs over $older"

  status=$(run_batch "\"$old_setup\" /S /D=$folder")
  [ "$status" = 3 ] || fail "installing $older over $version exited $status, not 3"
  same_as_zip "$dir" "$work/zip"
  [ "$(listing "$dir")" = "$installed" ] || fail "the refused downgrade changed $(listing "$dir" | tr '\n' ' ')"
  status=$(run_batch "\"$old_setup\" /S /REPLACENEWER /D=$folder")
  [ "$status" = 0 ] || fail "installing $older with /REPLACENEWER exited $status"
  [ "$(dll_version "$dir/VRNX_EX.DLL")" = "$older.0" ] || fail "/REPLACENEWER did not put $older in place"
  echo "check-release: $older over $version is refused with exit 3, and done with /REPLACENEWER"

  status=$(run_batch "\"$folder\\VRNX_EX-uninstall.exe\" /S")
  [ "$status" = 0 ] || fail "uninstalling $older exited $status"
  [ ! -e "$dir" ] || fail "the folder the installer made is left: $(listing "$dir" | tr '\n' ' ')"
  status=$(run_batch "\"$setup\" /S")
  [ "$status" = 2 ] || fail "a silent install without /D exited $status, not 2"
  # A folder that was there before stays, even empty.
  folder='C:\Host Folder\Existing'
  dir="$drive_c/Host Folder/Existing"
  mkdir -p "$dir"
  status=$(run_batch "\"$setup\" /S /D=$folder")
  [ "$status" = 0 ] || fail "installing into an existing folder exited $status"
  status=$(run_batch "\"$folder\\VRNX_EX-uninstall.exe\" /S")
  [ "$status" = 0 ] || fail "uninstalling from an existing folder exited $status"
  [ -d "$dir" ] && [ -z "$(listing "$dir")" ] || fail "the folder that was there before is changed"
  echo "check-release: the uninstaller removes the folder it made and keeps one it found; no /D is exit 2"
  exit 0
fi

build="$(cd "${1:-build/mingw}" && pwd)"
version=$(sed -n 's/^#define VRNX_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/vrnx_version.h")
IFS=. read -r major minor patch <<<"$version"
if [ "$patch" -gt 0 ]; then older="$major.$minor.$((patch - 1))"
elif [ "$minor" -gt 0 ]; then older="$major.$((minor - 1)).99"
else older="$((major - 1)).99.99"; fi

work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# 1. The same commit in another source folder and another build folder.
# The working tree's files, so that uncommitted changes count as in BUILD.
mkdir "$work/source"
if (cd "$root" && git rev-parse --is-inside-work-tree >/dev/null 2>&1); then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$work/source"
else
  # Not a git checkout git can read here: the tree without its builds.
  (cd "$root" && tar -cf - --exclude=./build --exclude=./dist --exclude=./.git .) |
    tar -xf - -C "$work/source"
fi
# The date BUILD was configured with (the commit time).
export SOURCE_DATE_EPOCH=$(cat "$build/generated/source_date_epoch.txt")
cmake -S "$work/source" -B "$work/other-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/source/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/other-build" -j "${JOBS:-6}" --target vrnx_release_files >/dev/null
for f in VRNX_EX.DLL trace/VRNXX.dll VRNX_DL.HLP; do
  cmp "$build/bin/$f" "$work/other-build/bin/$f" ||
    fail "$f differs between $build and a build of the same sources elsewhere"
done
echo "check-release: VRNX_EX.DLL, trace/VRNXX.dll and VRNX_DL.HLP are byte-identical from two folders"

# The version as Windows shows it, in both libraries.
for f in VRNX_EX.DLL:VRNX_EX.DLL trace/VRNXX.dll:VRNXX.dll; do
  shown=$(python3 "$here/pe_version.py" "$build/bin/${f%%:*}")
  for line in "FileVersion $version.0" "ProductVersion: $version" "OriginalFilename: ${f#*:}" \
              "TimeDateStamp 0"; do
    grep -qxF "$line" <<<"$shown" || fail "${f%%:*}: no '$line' in its version resource"
  done
done
echo "check-release: both libraries carry version $version and no link time"

# The release of BUILD, and an older one from the same sources.
(cd "$build" && rm -rf package && cpack --config CPackConfig.cmake >/dev/null)
cp "$build/package/VRNX_EX-$version-setup.exe" "$work/"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$build/package/VRNX_EX-$version-win32.zip" "$work/unzipped"
mv "$work/unzipped/VRNX_EX-$version-win32" "$work/zip"
(cd "$work/zip" && sha256sum --quiet -c SHA256SUMS) || fail "the zip's SHA256SUMS do not match"
for f in VRNX_EX.DLL VRNX_DL.HLP trace/VRNXX.dll; do
  cmp -s "$build/bin/$f" "$work/zip/$f" || fail "the zip's $f is not the build's"
done
cmake "$work/other-build" -DVRNX_VERSION_OVERRIDE="$older" >/dev/null
cmake --build "$work/other-build" -j "${JOBS:-6}" --target vrnx_release_files >/dev/null
(cd "$work/other-build" && cpack -G NSIS --config CPackConfig.cmake >/dev/null)
mkdir "$work/old"
cp "$work/other-build/package/VRNX_EX-$older-setup.exe" "$work/old/"
echo "check-release: zip checksums match; older release $older made for the upgrade checks"

source "$here/wine-prefix.sh"
trap 'wine_prefix_cleanup; cleanup' EXIT
timeout 1200 xvfb-run -a -s "-screen 0 1024x768x24" \
  "$0" --in-display "$build" "$work" "$version" "$older" || {
  tail -n 40 "$work/wine.log" >&2 2>/dev/null || true
  fail "the installer checks under Wine failed"
}
