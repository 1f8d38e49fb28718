# Sourced by the scripts that run Wine: a prefix of their own unless the
# caller gave one, removed with its server at exit, so that repeated runs
# leave nothing behind in the temporary folder (a prefix is about 600 MB).
# A script with cleanup of its own calls wine_prefix_cleanup from its trap.
wine_scratch=""
if [ -z "${WINEPREFIX:-}" ]; then
  wine_scratch=$(mktemp -d)
  export WINEPREFIX="$wine_scratch/wine"
fi
wine_prefix_cleanup() {
  if [ -n "$wine_scratch" ]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$wine_scratch"
  fi
}
trap wine_prefix_cleanup EXIT
