#!/usr/bin/env bash
# Opens the built VRNX_DL.HLP in Wine's help viewer under Xvfb at each context
# that the extension's Help buttons ask for (WinHelpA, HELP_CONTEXT), checks
# that the viewer shows that context's topic, and writes a picture of one
# topic to BUILD/help-topic.png.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# Context and the title of its topic; the last one is the one pictured.
topics=(
  "13650=Vornex Module Classes"
  "1003=Vornex Devices"
  "1004=Vornex Acquisition Settings"
  "1006=Vornex Digital Input Settings"
  "1007=Vornex Frequency / Pulse Settings"
  "1009=Vornex Digital Output Settings"
  "1005=Vornex Analog Input Settings"
)

if [ "${1:-}" = "--in-display" ]; then
  build="$2"
  cd "$build/bin"
  # Wine draws the window frames itself, so the picture shows the caption.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  # To a file, not a pipe: the viewer that WinHelpA starts would hold a pipe
  # open after the check has ended.
  log="$build/help-check.log"
  status=0
  wine vrnx-help-check.exe VRNX_DL.HLP "${topics[@]}" >"$log" 2>&1 || status=$?
  tr -d '\r' <"$log"
  if [ "$status" -eq 0 ]; then
    geometry=$(sed -n 's/^window \([0-9x+-]*\).*/\1/p' "$log" | tr -d '\r')
    xwd -root -silent >"$build/help-screen.xwd"
    python3 "$here/xwd2png.py" "$build/help-screen.xwd" "$build/help-topic.png" "$geometry"
    rm -f "$build/help-screen.xwd"
  fi
  wine vrnx-help-check.exe --quit VRNX_DL.HLP >/dev/null 2>&1 || true
  exit "$status"
fi

build="$(cd "${1:-build/mingw}" && pwd)"
export WINEDEBUG=-all
source "$(dirname "$0")/wine-prefix.sh"
out=$(timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" "$0" --in-display "$build" 2>&1) || {
  echo "$out" >&2
  echo "check-help: the help viewer did not show every topic of VRNX_DL.HLP" >&2
  exit 1
}
echo "$out" | grep '^context' || true
[ -s "$build/help-topic.png" ] || { echo "check-help: no picture of the help topic" >&2; exit 1; }
echo "check-help: Wine's help viewer opens VRNX_DL.HLP at all ${#topics[@]} contexts;" \
  "picture in $build/help-topic.png"
