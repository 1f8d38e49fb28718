#!/usr/bin/env bash
# Makes the release in dist/ from the checked-out commit:
#   VRNX_EX-<version>-win32.zip         the extension, its help file, the tracing
#                                       library in trace/ with how to use it, a
#                                       README for Windows users and SHA256SUMS
#   VRNX_EX-<version>-setup.exe         the installer (NSIS) of the same files
#   vrnx-sim-<version>-linux-x86_64.tar.gz  vrnx-sim as `cmake --install` lays it out
#   SHA256SUMS                          of the three
# Only what the release holds is built (no tests); the Windows files are
# byte-identical from build to build of one commit (scripts/check-release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows --release
jobs="${JOBS:-$(nproc)}"

cmake --preset mingw
cmake --build --preset mingw -j "$jobs" --target vrnx_release_files
version=$(sed -n 's/^#define VRNX_VERSION_TEXT "\(.*\)"$/\1/p' build/mingw/generated/vrnx_version.h)
rm -rf build/mingw/package
(cd build/mingw && cpack --config CPackConfig.cmake)

cmake --preset native-release
cmake --build --preset native-release -j "$jobs" --target vrnx-sim VRNX_EX VRNXX vrnx_platform
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
linux="vrnx-sim-$version-linux-x86_64"
cmake --install build/native-release --prefix "$stage/$linux"

rm -rf dist
mkdir dist
cp "build/mingw/package/VRNX_EX-$version-win32.zip" "build/mingw/package/VRNX_EX-$version-setup.exe" dist/
# The same tar for the same files: names sorted, owner and times fixed.
epoch=$(git log -1 --format=%ct 2>/dev/null || echo 0)
tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -C "$stage" -cf - "$linux" |
  gzip -n >"dist/$linux.tar.gz"
(cd dist && sha256sum -- *.zip *.exe *.tar.gz >SHA256SUMS)
echo "release: dist/ for version $version:"
ls -l dist
