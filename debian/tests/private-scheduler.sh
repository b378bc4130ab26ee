# Sourced by the tests: a private CUPS scheduler in a temporary directory
# that uses the installed filters and backends, so the machine's own CUPS
# setup is never read or changed. The queues print to files.
#
#   start_scheduler           sets SCHED (its directory) and exports the
#                             CUPS_SERVER/CUPS_SERVERROOT of the clients
#   add_queue NAME -m MODEL   a queue printing to $SCHED/out/NAME (or -P PPD)
#   print_and_wait NAME FILE [lp options]
#   stop_scheduler            (a trap does it on exit as well)

start_scheduler() {
  SCHED=$(mktemp -d /tmp/clx-autopkgtest.XXXXXX)
  chmod 755 "$SCHED"
  mkdir -p "$SCHED/conf/ppd" "$SCHED/conf/ssl" "$SCHED/spool/tmp" "$SCHED/cache" \
    "$SCHED/run" "$SCHED/log" "$SCHED/out"
  chmod 1777 "$SCHED/out"
  cat >"$SCHED/conf/cupsd.conf" <<EOC
LogLevel debug
Listen $SCHED/cups.sock
Browsing No
WebInterface No
DefaultShared No
ErrorPolicy abort-job
<Location />
Order Allow,Deny
</Location>
<Policy default>
<Limit All>
Order Allow,Deny
</Limit>
</Policy>
EOC
  cat >"$SCHED/conf/cups-files.conf" <<EOC
ServerRoot $SCHED/conf
ServerBin /usr/lib/cups
DataDir /usr/share/cups
RequestRoot $SCHED/spool
TempDir $SCHED/spool/tmp
CacheDir $SCHED/cache
StateDir $SCHED/run
ServerKeychain $SCHED/conf/ssl
ErrorLog $SCHED/log/error_log
AccessLog $SCHED/log/access_log
PageLog $SCHED/log/page_log
Printcap $SCHED/run/printcap
FileDevice Yes
SystemGroup root
EOC
  echo "ServerName $SCHED/cups.sock" >"$SCHED/conf/client.conf"
  export CUPS_SERVER="$SCHED/cups.sock" CUPS_SERVERROOT="$SCHED/conf" CUPS_STATEDIR="$SCHED/run"
  trap stop_scheduler EXIT
  /usr/sbin/cupsd -f -c "$SCHED/conf/cupsd.conf" -s "$SCHED/conf/cups-files.conf" \
    >"$SCHED/log/cupsd.out" 2>&1 &
  SCHED_PID=$!
  for _ in $(seq 100); do
    lpstat -r >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "The private scheduler did not start:" >&2
  cat "$SCHED/log/cupsd.out" "$SCHED/log/error_log" >&2 || true
  return 1
}

stop_scheduler() {
  if [ -n "${SCHED_PID:-}" ]; then
    kill "$SCHED_PID" 2>/dev/null || true
    wait "$SCHED_PID" 2>/dev/null || true
    SCHED_PID=
  fi
  [ -z "${SCHED:-}" ] || rm -rf "$SCHED"
}

add_queue() {
  queue=$1
  shift
  : >"$SCHED/out/$queue"
  chmod 666 "$SCHED/out/$queue"
  lpadmin -p "$queue" -E -v "file://$SCHED/out/$queue" "$@"
}

print_and_wait() {
  queue=$1
  shift
  job=$(lp -d "$queue" "$@" | sed -n 's/^request id is \([^ ]*\).*/\1/p')
  [ -n "$job" ] || { echo "lp did not take the job" >&2; return 1; }
  for _ in $(seq 300); do
    if lpstat -W completed -o "$queue" | grep -q "^$job "; then
      return 0
    fi
    sleep 0.2
  done
  echo "Job $job did not complete:" >&2
  grep "\[Job ${job##*-}\]" "$SCHED/log/error_log" | tail -n 40 >&2 || true
  return 1
}
