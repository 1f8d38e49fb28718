#!/usr/bin/env bash
# Checks that the cross build is a real 32-bit Windows extension: the three
# undecorated exports, VRNXX.dll imported by ordinal only, and the resources
# the host and Windows look up by name.
set -euo pipefail
bin="${1:-build/mingw}/bin"
dll="$bin/VRNX_EX.DLL"
dump=$(i686-w64-mingw32-objdump -p "$dll")
fail() { echo "check-mingw: $*" >&2; exit 1; }

grep -q 'file format pei-i386' <<<"$dump" || fail "$dll is not a 32-bit PE"
for name in SetupDlabDLL FinishDlabDLL WEP; do
  grep -Eq "^[[:space:]]*\[ *[0-9]+\] \+?base\[ *[0-9]+\] [0-9a-f]+ $name\$|[[:space:]]$name\$" <<<"$dump" \
    || fail "export $name missing"
done
imports=$(awk '/DLL Name: VRNXX.dll/{on=1; next} /DLL Name:/{on=0} on' <<<"$dump")
[ -n "$imports" ] || fail "VRNXX.dll is not imported"
if grep -Eq '^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z_]' <<<"$imports"; then
  fail "VRNXX.dll imported by name"
fi
ordinals=$(grep -Ec '^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+<none>' <<<"$imports" || true)
[ "$ordinals" -ge 1 ] || fail "no ordinal imports from VRNXX.dll"

resources=$(python3 scripts/pe_resources.py "$dll")
for dialog in VRNX_AI_DIALOG VRNX_FI_DIALOG VRNX_DI_DIALOG VRNX_DO_DIALOG VRNX_ACQ_CON_DIALOG \
              VRNX_HW_DISPLAY_DIALOG VRNX_HW_SELECT_DIALOG VRNX_HW_SELECT_NEW_DIALOG; do
  grep -qx "DIALOG $dialog" <<<"$resources" || fail "dialog $dialog missing"
done
grep -qx "MENU RB4_MENU" <<<"$resources" || fail "menu RB4_MENU missing"
grep -q "^STRING " <<<"$resources" || fail "no string tables"
for bmp in VRNX_AD_BMP VRNX_FI_BMP VRNX_DI_BMP VRNX_DO_BMP VORNEX_AI VORNEX_FI VORNEX_DI VORNEX_DO; do
  grep -qx "BITMAP $bmp" <<<"$resources" || fail "bitmap $bmp missing"
done
for exe in VRNXX.dll vrnx-host.exe; do
  [ -f "$bin/$exe" ] || fail "$exe not built"
done
echo "check-mingw: $dll exports, ordinal imports and resources are in place"
