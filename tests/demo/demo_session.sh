# demo_session.sh: what the demo tests share, sourced by them. A session
# runs ./demo of DEMO_ROOT with the programs of DEMO_BUILD as the user of
# AS_USER (empty: ourselves), with its files in STATE; LABEL names it.

readonly UP_TIMEOUT=120
readonly STOP_TIMEOUT=45
DEMO_PID=
failures=0

fail()
{
    echo "FAIL [$LABEL]: $*" >&2
    [[ -f $STATE/out ]] && { echo "--- demo output:" >&2; tail -n 30 "$STATE/out" >&2; }
    failures=$((failures + 1))
    return 1
}

# Runs ./demo of the session as its user, with the session's files, in
# place of the calling (sub)shell.
exec_demo()
{
    cd "$STATE" && exec "${AS_USER[@]}" env QUILLON_BUILD_DIR="$DEMO_BUILD" QUILLON_DEMO_PID_FILE="$STATE/demo.pid" \
        "$DEMO_ROOT/demo" "$@"
}
demo() { (exec_demo "$@"); }

wait_for_output()
{
    local text=$1 seconds=$2 deadline=$((SECONDS + $2))
    until grep -qF -- "$text" "$STATE/out" 2>/dev/null; do
        kill -0 "$DEMO_PID" 2>/dev/null || { fail "the demo ended before \"$text\""; return 1; }
        ((SECONDS < deadline)) || { fail "no \"$text\" within $seconds seconds"; return 1; }
        sleep 0.2
    done
}

start_demo()
{
    : >"$STATE/out"
    # The process signalled below is the demo itself.
    exec_demo --no-build --scale 50 >"$STATE/out" 2>&1 &
    DEMO_PID=$!
    wait_for_output "The modem is ready" "$UP_TIMEOUT"
}

# Waits for the demo started in the background to end; its status must be 0
# and its unit gone.
wait_for_demo_end()
{
    local how=$1 deadline=$((SECONDS + STOP_TIMEOUT)) status=0
    while kill -0 "$DEMO_PID" 2>/dev/null; do
        ((SECONDS < deadline)) || { fail "$how: the demo still runs after $STOP_TIMEOUT seconds"; return 1; }
        sleep 0.2
    done
    wait "$DEMO_PID" || status=$?
    DEMO_PID=
    ((status == 0)) || { fail "$how: the demo ended with status $status"; return 1; }
    grep -qF "the unit has stopped" "$STATE/out" || { fail "$how: no \"the unit has stopped\""; return 1; }
    grep -qF "dispatchd stopped" "$STATE/out" || { fail "$how: the programs were not stopped in order"; return 1; }
}

# Runs a client command that must fail (status `status`, 1 when not given
# as "status:N") and print `expected`.
expect_failure()
{
    local expected=$1 wanted=1 output status=0
    shift
    if [[ $1 == status:* ]]; then
        wanted=${1#status:}
        shift
    fi
    output=$(demo "$@" 2>&1) || status=$?
    ((status == wanted)) || { fail "./demo $*: status $status, not $wanted: $output"; return 1; }
    [[ $output == *"$expected"* ]] || { fail "./demo $*: no \"$expected\" in: $output"; return 1; }
}

# Runs a client command that must succeed and print `expected`.
expect_command()
{
    local expected=$1 output status=0
    shift
    output=$(demo "$@" 2>&1) || status=$?
    ((status == 0)) || { fail "./demo $*: status $status: $output"; return 1; }
    [[ $output == *"$expected"* ]] || { fail "./demo $*: no \"$expected\" in: $output"; return 1; }
}

# Polls a client command until its output holds `expected`.
eventually()
{
    local expected=$1 deadline=$((SECONDS + 30)) output
    shift
    while :; do
        output=$(demo "$@" 2>&1) && [[ $output == *"$expected"* ]] && return 0
        ((SECONDS < deadline)) || { fail "./demo $*: no \"$expected\" within 30 seconds: $output"; return 1; }
        sleep 0.5
    done
}

