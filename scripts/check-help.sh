#!/usr/bin/env bash
# Opens the built VRNX_DL.HLP in Wine's help viewer under Xvfb at each context
# that the extension's Help buttons ask for (WinHelpA, HELP_CONTEXT), checks
# that the viewer shows that context's topic, and writes a picture of one
# topic to BUILD/help-topic.png. Then it opens the viewer's Index: it must
# list every keyword of the source, and choosing a dialog, a control, a menu
# item and a message must show its topic; and it follows See also jumps from
# topic to topic.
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
# Keyword=title of the topic the Index opens for it.
keywords=(
  "Select Another Vornex Device=Vornex Devices"
  "Debounce=Vornex Frequency / Pulse Settings"
  "Aquisition Settings (menu)=Vornex Acquisition Settings"
  "Unexpected Error.=Vornex Messages"
  "Initial State=Vornex Digital Output Settings"
)
# From the analog input topic, jump text=title of the topic it opens, each
# from the topic the one before opened.
jumps=(
  "Vornex Digital Output Settings=Vornex Digital Output Settings"
  "Vornex Messages=Vornex Messages"
  "Vornex Devices=Vornex Devices"
  "Vornex Acquisition Settings=Vornex Acquisition Settings"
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
  if [ "$status" -eq 0 ]; then
    wine vrnx-help-check.exe --index VRNX_DL.HLP 1005 "${keywords[@]}" >"$log" 2>&1 || status=$?
    tr -d '\r' <"$log"
  fi
  if [ "$status" -eq 0 ]; then
    wine vrnx-help-check.exe --jump VRNX_DL.HLP 1005 "${jumps[@]}" >"$log" 2>&1 || status=$?
    tr -d '\r' <"$log"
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
echo "$out" | grep -E '^(context|keyword|jump|index)' || true
[ -s "$build/help-topic.png" ] || { echo "check-help: no picture of the help topic" >&2; exit 1; }
# Every keyword of the source is in the viewer's Index.
source_keywords=$(sed -n 's/^Keywords://p' "$here/../docs/help/VRNX_DL.txt" | tr ';' '\n' | grep -c '[^ ]')
listed=$(sed -n 's/^index: \([0-9]*\) keywords$/\1/p' <<<"$out")
[ "$listed" = "$source_keywords" ] ||
  { echo "check-help: the Index lists ${listed:-no} keywords, the source has $source_keywords" >&2; exit 1; }
echo "check-help: Wine's help viewer opens VRNX_DL.HLP at all ${#topics[@]} contexts;" \
  "picture in $build/help-topic.png; its Index lists all $listed keywords and opens" \
  "${#keywords[@]} of them; ${#jumps[@]} See also jumps open their topics"
