#!/usr/bin/env bash
# ErsmScheduler under Wine: -install creates and starts a real service, -remove stops and
# deletes it and runs the agent with " 7", and without FilePath every start ends silently.
# Usage: wine_scheduler_test.sh ErsmScheduler.exe stand_in_agent.exe (in tools/test's prefix).
set -uo pipefail
: "${WINEPREFIX:?needs the Wine prefix of tools/test}"
scheduler=$1
agent=$2

wine() { timeout --kill-after=5 60 /usr/lib/wine/wine64 "$@" </dev/null; }
folder="$WINEPREFIX/drive_c/Erasmark Test"  # a blank in the path: the image path must be quoted
windowsFolder='C:\Erasmark Test'
serviceKey='HKLM\System\CurrentControlSet\Services\ErsmScheduler'
work=$(mktemp -d)

cleanup() {
  wine sc stop ErsmScheduler >/dev/null 2>&1
  wine sc delete ErsmScheduler >/dev/null 2>&1
  wine reg delete 'HKCR\Erasmark' /f >/dev/null 2>&1
  rm -rf "$work"
}
fail() {
  echo "FAILED: $*"
  for f in "$work"/*; do [ -f "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }; done
  cleanup
  exit 1
}
state() { wine sc query ErsmScheduler 2>/dev/null | tr -d '\r' | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
run() {  # run NAME ARGS...: the program from the install folder, output kept in $work/NAME.*
  local name=$1
  shift
  wine "$folder/ErsmScheduler.exe" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.code"
}
value() { wine reg query "$serviceKey" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }

cleanup
work=$(mktemp -d)
rm -rf "$folder"
mkdir -p "$folder"
cp "$scheduler" "$folder/ErsmScheduler.exe"
cp "$agent" "$folder/ErsmAgent.exe"
wine reg add 'HKCR\Erasmark' /v FilePath /d "$windowsFolder" /f >/dev/null 2>&1 || fail "cannot write FilePath"

run install -install
[ "$(cat "$work/install.code")" = 0 ] || fail "install ended with $(cat "$work/install.code")"
# Standard output is in text mode: lines end in CR LF.
[ "$(tr -d '\r' <"$work/install.out")" = $'ErsmScheduler Service installed.\nService description updated successfully.' ] ||
  fail "install wrote something else"
for _ in $(seq 1 40); do
  [ "$(state)" = RUNNING ] && break
  sleep 0.5
done
[ "$(state)" = RUNNING ] || fail "the service is not running: $(state)"
[ "$(value ImagePath)" = "\"$windowsFolder\\ErsmScheduler.exe\"" ] || fail "image path: $(value ImagePath)"
[ "$(value Type)" = 0x110 ] || fail "service type: $(value Type)"
[ "$(value Start)" = 0x2 ] || fail "start type: $(value Start)"
[ "$(value Description)" = "Provide the backend to Erasmark" ] || fail "description: $(value Description)"

run remove -remove
[ "$(cat "$work/remove.code")" = 0 ] || fail "remove ended with $(cat "$work/remove.code")"
removed=$(tr -d '\r' <"$work/remove.out")
[[ $removed =~ ^Stopping\ ErsmScheduler\ Service\.+$'\n'Vantrel\ stopped\.$'\n'ErsmScheduler\ Service\ removed\.$ ]] ||
  fail "remove wrote something else"
[ "$(tr -d '\r' <"$folder/agent.log")" = '[ 7]' ] || fail "the agent was not told of the removal"
[ -z "$(state)" ] || fail "the service is still there: $(state)"

wine reg delete 'HKCR\Erasmark' /v FilePath /f >/dev/null 2>&1
for verb in -install -remove ""; do
  run absent $verb
  [ "$(cat "$work/absent.code")" = 0 ] || fail "without FilePath '$verb' ended with $(cat "$work/absent.code")"
  [ ! -s "$work/absent.out" ] && [ ! -s "$work/absent.err" ] || fail "without FilePath '$verb' wrote something"
done
[ -z "$(state)" ] || fail "without FilePath a service was installed"
[ "$(tr -d '\r' <"$folder/agent.log")" = '[ 7]' ] || fail "without FilePath the agent ran"

cleanup
echo "1 passed, 0 failed"
