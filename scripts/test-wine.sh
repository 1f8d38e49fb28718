#!/usr/bin/env bash
# Runs the cross-built tests of what a user sees under Wine on an X server of
# its own (Xvfb): the same test sources as natively, on the real user32. Each
# program prints its own GoogleTest summary; any failure fails the script.
# The scenario tests leave a PNG picture of each dialog in <build>/pictures.
set -euo pipefail
bin="$(cd "${1:-build/mingw}/bin" && pwd)"
export WINEDEBUG=-all
source "$(dirname "$0")/wine-prefix.sh"
# Without a window manager, Wine waits for one on every window it shows
# unless it manages the windows itself.
# The prefix's server must end before the X server is there, or the
# programs below would find a desktop without a display.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w
# The dialog pictures the scenario tests take go beside the programs' folder.
export VRNX_PICTURES_DIR="$bin/../pictures"
mkdir -p "$VRNX_PICTURES_DIR"
status=0
for program in test_dialogs test_host test_scenarios; do
  echo "== $program.exe under Wine"
  (cd "$bin" && timeout 900 xvfb-run -a -s "-screen 0 1024x768x24" wine "$program.exe" 2>&1) ||
    status=1
done
exit $status
