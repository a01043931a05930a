#!/bin/bash
# program_info_test.sh SANDBOX: inside a unit, every program answers --help
# and --version with status 0 and starts nothing: no socket, database or
# process of its own appears.
set -u

readonly SANDBOX=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# What a started program would leave behind.
traces()
{
    ls /var/run/UNIXSOCKET /var/run/SQL_RECVAPI /var/run/UNIXSOCKETHTTP /var/Inbox/Inbox.db /var/Jobs/PendingJobs.db \
        /var/run/modemd_pid_file 2>/dev/null
    pgrep -x 'dispatchd|modemd|vaultd|courier' 2>/dev/null
}

readonly BEFORE=$(traces)
check()
{
    local name=$1 option=$2 expected=$3 output status=0
    shift 3
    output=$(timeout 10 "$@" "$option" 2>&1) || status=$?
    ((status == 0)) || fail "$name $option: status $status: $output"
    [[ $output == "$expected"* ]] || fail "$name $option: no \"$expected\" at the start of: $output"
    [[ $(traces) == "$BEFORE" ]] || fail "$name $option started something: $(traces)"
}

for program in dispatchd modemd vaultd courier modemsim unit-sms; do
    check "$program" --help "usage: " "/bin/$program"
    check "$program" --version "$program " "/bin/$program"
done
check unit-sandbox --help "usage: unit-sandbox" "$SANDBOX"
check unit-sandbox --version "unit-sandbox " "$SANDBOX"

((failures == 0)) || exit 1
echo "program_info_test: passed"
