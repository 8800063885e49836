#!/usr/bin/env bash
# Sets up, builds (optimised) and runs the main job: the web services daemon oxwsd in the
# foreground on 127.0.0.1:8111 with its data directory under build/, against the stand-in
# central server of tests/peer (user demo, password demo) unless a central server is named.
# SIGTERM and SIGINT stop the daemon: the script ends with its exit status once it and the
# stand-in have ended.
#
#   run.sh [--central HOST[:PORT]] [oxwsd options...]   the web services daemon
#   run.sh agent [oxupdaterd options...]                the update agent (as root), its
#                                                       data in /var/tmp/oxupdaterd-run
#                                                       (OX_AGENT_DATA names another)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" run
build="$root/build/release"
# The daemons only: the benchmarks and the tests need more than the run set installs. The
# benchmarks are turned off here, for scripts/bench.sh turns them on in this same build and
# a setting stays in the build's cache until it is given again.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOX_BUILD_TESTS=OFF -DOX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target oxwsd oxupdaterd

if [ "${1:-}" = agent ]; then
  shift
  # The agent keeps packages only below directories that no other user can change, and
  # the checkout may lie in one (a home directory): its data directory is root's own.
  data="${OX_AGENT_DATA:-/var/tmp/oxupdaterd-run}"
  mkdir -p -m 0700 "$data"
  if [ "$(stat -c %u "$data")" != "$(id -u)" ]; then
    echo "$data belongs to another user: remove it or set OX_AGENT_DATA" >&2
    exit 1
  fi
  exec "$build/oxupdaterd/oxupdaterd" -f -d "$data" "$@"
fi

central=""
if [ "${1:-}" = --central ]; then
  central="${2:?--central needs HOST or HOST:PORT}"
  shift 2
fi
data="$build/run-data-ws"
mkdir -p "$data"

if [ -z "$central" ]; then
  # The stand-in prints its protocol port first; it ends with this script, which waits for it.
  exec 3< <(exec python3 -B "$root/tests/peer/central_standin.py" --host 127.0.0.1 --port 0)
  standin=$!
  trap 'kill "$standin" 2>/dev/null || true; wait "$standin" 2>/dev/null || true' EXIT
  read -r word port <&3
  [ "$word" = PORT ] || { echo "the stand-in central server did not start" >&2; exit 1; }
  central="127.0.0.1:$port"
  echo "Stand-in central server on $central (user demo, password demo)."
fi

# The daemon's central server, kept with whatever else the preference file holds.
python3 - "$data/preferences.cfg" "$central" <<'EOF'
import html, os, re, sys
path, central = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
line = '<DefaultCentralServer value="%s" />' % html.escape(central, quote=True)
text, count = re.subn(r'(?im)^<DefaultCentralServer value="[^"]*" />$', line, text)
if not count:
    text += ("" if text.endswith("\n") or not text else "\n") + line + "\n"
open(path, "w", encoding="utf-8").write(text)
EOF

url="http://127.0.0.1:8111"
cat <<EOF

Try it (in another terminal):
  curl -s -H 'Content-Type: application/json' -d '{"jsonrpc":"2.0","method":"login","params":{"loginName":"demo","password":"demo"},"id":1}' $url/json
  curl -s -u demo:demo $url/api/dnsZones
  Swagger description: $url/api/swagger.json

EOF

# The daemon runs as the script's child, and a signal that stops the script (a supervisor's
# or timeout's SIGTERM, Ctrl-C's SIGINT) is handed on to it. A signal that comes before the
# daemon's process id is known is handed on as soon as it is.
daemon=""
signalled=""
hand_on() {
  signalled=$1
  if [ -n "$daemon" ]; then kill -s "$1" "$daemon" 2>/dev/null || true; fi
}
trap 'hand_on TERM' TERM
trap 'hand_on INT' INT
# A background command of a script would start with SIGINT ignored: the daemon starts with
# SIGINT's usual action instead, so that Ctrl-C stops it even before it takes signals itself.
(trap - INT QUIT; exec "$build/oxwsd/oxwsd" -f -4 -p 8111 -d "$data" "$@") &
daemon=$!
if [ -n "$signalled" ]; then kill -s "$signalled" "$daemon" 2>/dev/null || true; fi
# A handled signal ends `wait` early: wait again until the daemon itself has ended.
while :; do
  signalled=""
  wait "$daemon" && status=0 || status=$?
  [ -n "$signalled" ] || break
done
exit "$status"
