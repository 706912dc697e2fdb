#!/usr/bin/env bash
# Checks `./run.sh --demo` from outside: it starts the demo site and the program, the site
# answers at the address it printed first, nothing is left running once the program ends,
# whether the script is stopped or the program is killed, and the site comes back on the same
# two ports at the next start, moving (with the program's kept rows) only off a taken one.
set -euo pipefail
build="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
squatter_pid=""
trap '[ -n "$squatter_pid" ] && kill "$squatter_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starts the demo in demo folder $work/demo.$1, its terminal in $work/out.$2 (default $1), with
# any further arguments given to run.sh; sets demo_pid, site_url, site_pid and app_pid.
start_demo() {
  local dir="$work/demo.$1" out="$work/out.${2:-$1}"
  shift 2 2>/dev/null || shift
  QUILLAX_BUILD_DIR="$build" QUILLAX_DEMO_DIR="$dir" \
    setsid "$root/run.sh" --demo "$@" >"$out" 2>&1 </dev/null &
  demo_pid=$!
  for _ in $(seq 1 600); do
    if grep -q 'request log:' "$out" 2>/dev/null; then break; fi
    sleep 0.1
  done
  site_url="$(sed -n 's/^  demo site: *\(.*\)$/\1/p' "$out")"
  [ -n "$site_url" ] || { cat "$out"; fail "no site address printed"; return 1; }
  site_pid="$(pgrep -f -n "quillax-demo-site --port [0-9]* --keep-ports $dir/ports" || true)"
  app_pid=""
  for _ in $(seq 1 100); do
    app_pid="$(pgrep -P "$demo_pid" -x quillax || true)"
    [ -n "$app_pid" ] && break
    sleep 0.1
  done
  [ -n "$site_pid" ] || fail "no site process"
  [ -n "$app_pid" ] || fail "no program process"
}

gone_within() { # pid seconds
  for _ in $(seq 1 $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

stop_demo() {
  kill -TERM "$demo_pid"
  wait "$demo_pid" 2>/dev/null || true
  gone_within "$site_pid" 5 || fail "site left running after the script was stopped"
  gone_within "$app_pid" 10 || fail "program left running after the script was stopped"
}

port_of() { sed -n 's#^http://127\.0\.0\.1:\([0-9]*\)/$#\1#p' <<<"$1"; }
full_text_port() { sed -n 's#^full texts http://127\.0\.0\.1:\([0-9]*\)/$#\1#p' "$1/site.out"; }

# 1. Stopping the script ends the program and the site.
start_demo term
first_line="$(head -n 1 "$work/demo.term/site.out")"
case "$first_line" in
  "listening http://127.0.0.1:"*/) ;;
  *) fail "the site's first line is not its address: $first_line" ;;
esac
home="$(curl -s --max-time 10 "$site_url")"
echo "$home" | grep -q '基本检索' || fail "home page not served"
# The update notice names the program's own version, so a demo start announces nothing. The
# program asks for it at the maker's address, which the demo names by host name.
version="$(sed -n 's/.*kVersion\(Major\|Minor\|Revision\) = \([0-9]*\);.*/\2/p' \
  "$root/src/core/settings/AppConfig.h" | paste -sd.)"
notice="$(curl -s -w ' %{http_code}' --max-time 10 "${site_url/127.0.0.1/localhost}Quillax/newver.txt")"
[ "$notice" = "$version 200" ] || fail "the demo's update notice is not the version $version: $notice"
grep -q "downloads go to:  $work/demo.term/home/12345/" "$work/out.term" ||
  fail "the terminal does not name the download folder in use"
printf '[%%U8BBE%%U7F6E]\n%%U4E0B%%U8F7D%%U6587%%U4EF6%%U4FDD%%U5B58%%U8DEF%%U5F84=/srv/papers/\n' \
  >"$work/stored.ini"
[ "$(bash -c ". '$root/tools/demo-site/save-folder.sh'; demo_save_folder '$work/stored.ini' /x/")" = /srv/papers/ ] ||
  fail "a stored download folder is not the one named"
# The demo's passwords are filed in the keyring apart from the user's own.
keyring_name="$( (tr '\0' '\n' <"/proc/$app_pid/environ") 2>/dev/null |
  sed -n 's/^QUILLAX_KEYRING_SERVICE=//p' || true)"
case "$keyring_name" in
  "" | Quillax) fail "the demo files its passwords under the user's keyring name" ;;
esac
site_port="$(port_of "$site_url")"
text_port="$(full_text_port "$work/demo.term")"
[ -n "$site_port" ] && [ -n "$text_port" ] || fail "no ports: $site_url, $text_port"
# The program has made its kept queue by now: it holds a lock beside it.
for _ in $(seq 1 100); do
  [ -f "$work/demo.term/home/.local/share/Quillax/Quillax/queue.sqlite" ] && break
  sleep 0.1
done
stop_demo

# 2. The next start takes the same two ports again.
start_demo term again
[ "$(port_of "$site_url")" = "$site_port" ] || fail "the site moved from $site_port to $site_url"
[ "$(full_text_port "$work/demo.term")" = "$text_port" ] || fail "the full-text server moved"
grep -q '^  moved' "$work/out.again" && fail "a start on the kept ports says something moved"
grep -q '^The demo site at this start' "$work/out.again" &&
  fail "a start on the kept ports has something to say: $(cat "$work/out.again")"
stop_demo

# 3. A kept port that is taken: the site moves, and the addresses of the old port in the
# program's kept rows and its remembered login address move with it before the program starts.
queue="$work/demo.term/home/.local/share/Quillax/Quillax/queue.sqlite"
ini="$work/demo.term/home/.config/Quillax/Quillax.ini"
python3 - "$queue" "$site_port" "$text_port" <<'EOF' || fail "no kept rows could be made"
import sqlite3, sys
path, site, text = sys.argv[1], sys.argv[2], sys.argv[3]
db = sqlite3.connect(path)
db.execute("DELETE FROM downloads")
db.execute("INSERT INTO downloads (pos, key, name, type, folder, referrer, status) VALUES "
           "(0, ?, 'Paper', 'pdf', '/tmp/', ?, 4)",
           (f"http://127.0.0.1:{site}/pdf/1.pdf?sid=demo-1|http://127.0.0.1:{text}/pdf/3.pdf",
            f"http://127.0.0.1:{site}/record?rec=1"))
db.commit()
EOF
# A slow build may have stopped before the program wrote its settings: the folder may be new.
mkdir -p "$(dirname "$ini")"
printf '[%%U767B%%U5F55]\n%%U7F51%%U5740=http://127.0.0.1:%s/login\n' "$site_port" >>"$ini"
python3 -c '
import socket, sys, time
s = socket.socket()
# Connections of the stopped demo may still linger on the port (TIME_WAIT): they do not stop a
# listener, as they do not stop the site from taking its port again.
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
open(sys.argv[2], "w").close()
time.sleep(600)' "$site_port" "$work/squatting" &
squatter_pid=$!
for _ in $(seq 1 50); do [ -f "$work/squatting" ] && break; sleep 0.1; done
[ -f "$work/squatting" ] || fail "the site's port could not be taken for the check"
# The kept row comes back without the question.
export QUILLAX_RESTORE_QUEUE=yes
start_demo term moved
unset QUILLAX_RESTORE_QUEUE
new_port="$(port_of "$site_url")"
[ -n "$new_port" ] && [ "$new_port" != "$site_port" ] || fail "the site did not move off a taken port: $site_url"
[ "$(full_text_port "$work/demo.term")" = "$text_port" ] || fail "the free full-text port moved too"
grep -q "moved 127.0.0.1:$site_port to 127.0.0.1:$new_port" "$work/out.moved" ||
  fail "the terminal does not say that the site moved"
stop_demo
# The program restored the moved row and kept it.
rows="$(python3 -c '
import sqlite3, sys
for key, referrer in sqlite3.connect(sys.argv[1]).execute("SELECT key, referrer FROM downloads"):
    print(key); print(referrer)' "$queue")"
expected="http://127.0.0.1:$new_port/pdf/1.pdf?sid=demo-1|http://127.0.0.1:$text_port/pdf/3.pdf
http://127.0.0.1:$new_port/record?rec=1"
[ "$rows" = "$expected" ] || fail "the kept row did not follow the site: $rows"
grep -qx "%U7F51%U5740=http://127.0.0.1:$new_port/login" "$ini" ||
  fail "the login address did not follow the site: $(grep -i '%U7F51%U5740' "$ini")"
grep -qx "site $new_port" "$work/demo.term/ports" || fail "the new port is not kept"
kill "$squatter_pid" 2>/dev/null || true
wait "$squatter_pid" 2>/dev/null || true
squatter_pid=""

# 4. --port N fixes both ports: the site on N, the full-text server on N+1.
fixed="$(python3 -c '
import socket
while True:
    a = socket.socket(); a.bind(("127.0.0.1", 0)); port = a.getsockname()[1]
    b = socket.socket()
    try:
        b.bind(("127.0.0.1", port + 1)); break
    except OSError:
        pass
    finally:
        a.close(); b.close()
print(port)')"
start_demo fixed fixed --port "$fixed"
[ "$(port_of "$site_url")" = "$fixed" ] || fail "--port $fixed gave the site $site_url"
[ "$(full_text_port "$work/demo.fixed")" = "$((fixed + 1))" ] ||
  fail "--port $fixed gave the full-text server $(full_text_port "$work/demo.fixed")"
stop_demo

# 5. A damaged ports file: the old ports are not known, so the site takes new ones, the terminal
# says that kept rows could not follow, and the new ports are kept for the next start.
mkdir -p "$work/demo.damaged"
printf 'site 41000\nfull-text 41000\n' >"$work/demo.damaged/ports"
start_demo damaged
grep -q "^  cannot read the kept ports in $work/demo.damaged/ports" "$work/out.damaged" ||
  fail "the terminal does not say that the kept ports could not be read"
stop_demo
kept_site="$(sed -n 's/^site //p' "$work/demo.damaged/ports")"
kept_text="$(sed -n 's/^full-text //p' "$work/demo.damaged/ports")"
[ "$kept_site" = "$(port_of "$site_url")" ] && [ -n "$kept_text" ] && [ "$kept_text" != "$kept_site" ] ||
  fail "the new ports are not kept: $(cat "$work/demo.damaged/ports")"

# 6. A program that dies takes the site with it.
start_demo kill
kill -KILL "$app_pid"
wait "$demo_pid" 2>/dev/null || true
gone_within "$site_pid" 5 || fail "site left running after the program was killed"

# 7. A script killed outright: the site notices and ends by itself.
start_demo orphan
kill -KILL "$demo_pid"
gone_within "$site_pid" 5 || fail "site left running after the script was killed"
kill -KILL "$app_pid" 2>/dev/null || true

if [ "$failures" -eq 0 ]; then
  echo "1 passed, 0 failed"
  exit 0
fi
echo "0 passed, 1 failed"
exit 1
