#!/usr/bin/env bash
# `make run`: starts the sandbox operator server in the background, waits until it has written
# its deployment settings file, prints the demo user, runs the application against it in this
# terminal and stops the sandbox when the application exits.
#
# The sandbox runs in a session of its own, away from the terminal: neither Ctrl-C (the
# application's) nor the terminal closing reaches it; it stops only when this script ends, by its
# orderly stop (SIGTERM: "已停止" in its log). A termination request to this script (SIGTERM,
# SIGHUP: the terminal closing) ends the application and then the sandbox; so does SIGINT before
# the application has started. LUMO_BIN_DIR names another folder of the two programs.
set -euo pipefail
umask 077  # the sandbox console log holds SMS codes
cd "$(dirname "$0")/.."

BIN=${LUMO_BIN_DIR:-build/release/bin}
DATA_DIR=${LUMO_SANDBOX_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/lumo-sandbox}
DEPLOYMENT="$DATA_DIR/deployment.json"
SANDBOX_LOG="$DATA_DIR/console.log"
WAIT_TENTHS=300  # at most 30 s for the sandbox to come up

mkdir -p "$DATA_DIR"
chmod 700 "$DATA_DIR"
# The sandbox removes a stale deployment file at start; remove it here too, so the wait below
# only ends on the file of this run.
rm -f "$DEPLOYMENT"

SANDBOX_PID=
LUMO_PID=

# stop CHILD-PID: asks a child of this script to stop (SIGTERM) and waits for it, at most 10 s;
# then it is killed.
stop() {
  local pid=$1 state tenths
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((tenths = 0; ; tenths++)); do
    # Gone, or ended and not yet waited for (a zombie still takes signals).
    { read -r state <"/proc/$pid/stat"; } 2>/dev/null || break
    state=${state##*) }
    [ "${state%% *}" = Z ] && break
    if [ $tenths -ge 100 ]; then
      kill -KILL "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}
# A termination request: the application first (it leaves on SIGTERM), then the sandbox (EXIT).
# Nothing is printed: the terminal may be gone.
leave() {
  trap '' INT TERM HUP
  stop "$LUMO_PID"
  exit "$1"
}
trap 'trap "" INT TERM HUP; stop "$SANDBOX_PID"' EXIT
trap 'leave 130' INT
trap 'leave 143' TERM
trap 'leave 129' HUP

echo "run: starting the sandbox (data in $DATA_DIR)..."
# Loose guards for a person trying things out: a new SMS code every 10 s (at most 30 an hour),
# and five wrong passwords lock the account for one minute, not fifteen. The pay tables that offer
# a choice offer the wallet and both card-not-present roads as well.
# setsid: a session of its own, without the terminal. (A background job of a script is no process
# group leader, so setsid makes the session in place and $! is the sandbox.)
setsid "$BIN/lumo-sandbox" --data-dir "$DATA_DIR" --sms-throttle 10,30 --lock-out 5,60 --extra-pay-types \
  >"$SANDBOX_LOG" 2>&1 </dev/null &
SANDBOX_PID=$!

for ((i = 0; i < WAIT_TENTHS; i++)); do
  [ -s "$DEPLOYMENT" ] && break
  if ! kill -0 "$SANDBOX_PID" 2>/dev/null; then
    echo "run: the sandbox stopped; its output:" >&2
    cat "$SANDBOX_LOG" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$DEPLOYMENT" ]; then
  echo "run: the sandbox did not write $DEPLOYMENT in time; its output is in $SANDBOX_LOG" >&2
  exit 1
fi

# A seeded user's number and password from its file; the sandbox empties the password once the
# user has changed it: then it is the user's own.
print_user() {
  [ -r "$2" ] || return 0
  MOBILE=$(sed -n 's/.*"mobileNo": *"\([^"]*\)".*/\1/p' "$2")
  PASSWORD=$(sed -n 's/.*"password": *"\([^"]*\)".*/\1/p' "$2")
  if [ -n "$PASSWORD" ]; then
    echo "$1: 手机号 $MOBILE  登录密码 $PASSWORD"
  else
    echo "$1: 手机号 $MOBILE  登录密码已由您修改，请使用您设置的新密码"
  fi
}
print_user 演示用户 "$DATA_DIR/demo-user.json"
print_user 商城卖家 "$DATA_DIR/mall-seller.json"
echo "沙箱服务器日志: $SANDBOX_LOG（短信验证码也写在这里）"

# Pictures for the photo picker (`photo FILE`), e.g. the identity pictures of the real-name check.
echo "示例照片（photo FILE）: $PWD/resources/Photo1.jpg $PWD/resources/Photo2.jpg"

# Paper utility bills to show to the scanner of "公共缴费" (`scan FILE`; `bills` lists them all).
echo "账单条码（scan FILE）: $DATA_DIR/bill-11008801.png（北京电力公司 123.45元）"

# The run's location fix (a phone would have one from its receiver).
export LUMO_LOCATION=${LUMO_LOCATION:-"31.2304,121.4737,上海市黄浦区人民大道200号"}
export LUMO_LOCATION_AREA=${LUMO_LOCATION_AREA:-"上海市|上海市|黄浦区|200001"}

# Not exec: the sandbox is stopped when the application exits. Ctrl-C is the application's (it
# stops a waiting command; at the prompt it leaves as quit does): this script ignores it from
# here on and ends with lumo's status. The application runs as a job of this script (in the
# terminal's foreground group all the same, reading this terminal: <&0) so that a termination
# request to the script is taken at once, not only once lumo has ended.
trap '' INT
LUMO_SIM_READER=${LUMO_SIM_READER:-swipe} "$BIN/lumo" --deployment "$DEPLOYMENT" "$@" <&0 &
LUMO_PID=$!
status=0
wait "$LUMO_PID" || status=$?
LUMO_PID=
exit "$status"

