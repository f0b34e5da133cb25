#!/usr/bin/env bash
# The demo: builds the launcher, makes the content shipped with the app and a newer version
# on the server with the content builder, starts the loopback content server over HTTPS
# (its certificate made now and trusted through the extraCaBundle setting; it also answers
# the configuration request and receives the analytics reports), and runs the launcher:
# unpack, update check, the consent dialog with the download size (press y or Enter to
# download, n or Esc to quit), the download, then the game module's text.
#
#   bash scripts/demo.sh [--yes] [--run-only BUILD_DIR]
#
# --yes answers every dialog (scripted runs); --run-only skips set-up and build and uses the
# programs of an existing build folder. OSTREL_DEMO_KEEP=1 keeps the work folder (the
# launcher's log is its data/ostrel.log).
set -euo pipefail
cd "$(dirname "$0")/.."

yes=()
build=""
usage() {
  echo "usage: bash scripts/demo.sh [--yes] [--run-only BUILD_DIR]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --yes) yes=(--yes) ;;
    --run-only) [ $# -ge 2 ] || usage; build=$2; shift ;;
    *) usage ;;
  esac
  shift
done

if [ -z "$build" ]; then
  scripts/setup.sh
  build=${OSTREL_DEMO_BUILD_DIR:-build/demo}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF > /dev/null
  cmake --build "$build" --parallel "$(nproc)" --target ostrel_app demo_server content_builder
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-demo.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
  fi
  if [ "${OSTREL_DEMO_KEEP:-0}" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# A content source folder: the five code modules, the game's greeting, and `clips` media
# files of 8 MiB each (so that the download takes a moment).
make_source() {
  local dir=$1 greeting=$2 clips=$3
  mkdir -p "$dir/Assets/ResRaw/Scripts" "$dir/Assets/Texts" "$dir/Assets/Media"
  local scripts="" media=""
  for module in Game CoreLib System System.Core Json; do
    cp "$build/app/$module.so" "$dir/Assets/ResRaw/Scripts/$module.so.bytes"
    scripts+="${scripts:+, }\"Assets/ResRaw/Scripts/$module.so.bytes\""
  done
  printf '%s' "$greeting" > "$dir/Assets/Texts/greeting.txt"
  for ((i = 1; i <= clips; i++)); do
    head -c 8388608 /dev/urandom > "$dir/Assets/Media/clip$i.bytes"
    media+="${media:+, }{ \"Name\": \"clip$i.bundle\", \"Assets\": [\"Assets/Media/clip$i.bytes\"] }"
  done
  cat > "$dir/content.json" << JSON
{ "AppVer": "1.9.0", "BuildTime": 1700000000,
  "Packages": [ { "Name": "base", "Def": 1, "Bundles": [
    { "Name": "scripts.bundle", "Assets": [ $scripts ] },
    { "Name": "texts.bundle", "Assets": [ { "Path": "Assets/Texts/greeting.txt", "Address": "greeting" } ] }${media:+, $media}
  ] } ] }
JSON
}

make_source "$work/shipped-src" "Hello from the content shipped with the app." 0
make_source "$work/server-src" "Hello from the content server: this is version 2 of the game." 4
"$build/tools/content_builder" "$work/shipped-src" "$work/shipped" > /dev/null
"$build/tools/content_builder" "$work/server-src" "$work/server" > /dev/null

cat > "$work/config.json" << 'JSON'
{ "code": 0, "data": { "id": "demo", "project": "brelda", "env": "demo", "plat": "android", "cfgDefault": false,
  "props": { "cdnUrl": "{base}", "serverAnalytics": "{base}echo", "openDebug": 1, "forceUpdate": false } } }
JSON

"$build/app/demo_server" --root "$work/server" --tls "$work/tls" --config "$work/config.json" --ready "$work/ready" > /dev/null &
server_pid=$!
for _ in $(seq 1 200); do
  [ -f "$work/ready" ] && break
  kill -0 "$server_pid" 2> /dev/null || { echo "the demo server did not start" >&2; exit 1; }
  sleep 0.05
done
[ -f "$work/ready" ] || { echo "the demo server did not start" >&2; exit 1; }
base=$(sed -n 1p "$work/ready")
cert=$(sed -n 2p "$work/ready")

cat > "$work/settings.json" << JSON
{ "configServiceUrl": "${base%/}", "contentServerUrl": "$base", "extraCaBundle": "$cert",
  "analyticsReceiverUrl": "${base}echo", "analyticsAppId": "00000000000000000000000000000000",
  "analyticsSignKey": "demo-signing-key" }
JSON

set +e
"$build/app/ostrel-launcher" --settings "$work/settings.json" --shipped "$work/shipped" --data "$work/data" "${yes[@]}"
code=$?
set -e
echo
echo "launcher exit code: $code"
exit "$code"
