#!/bin/bash
# client_test.sh ROOT BUILD_DIR: the demo's client as a person uses it, in a
# demo unit started in the background: refusals before anything is queued,
# what a send says, following a job to its end, the queue and cancelling,
# readable lists and their editing, forwarding without showing the password,
# help on every command and a failure status for every failure.
set -u

readonly ROOT=$1 BUILD=$2
source "$(dirname "${BASH_SOURCE[0]}")/demo_session.sh"

SCRATCH=$(mktemp -d /tmp/quillon-client-test.XXXXXX) || exit 1
cleanup()
{
    local pid
    [[ -s $STATE/demo.pid ]] && pid=$(<"$STATE/demo.pid") && kill -KILL "$pid" 2>/dev/null
    [[ -n $DEMO_PID ]] && kill -KILL "$DEMO_PID" 2>/dev/null
    rm -rf -- "$SCRATCH"
}
trap cleanup EXIT

AS_USER=()
DEMO_ROOT=$ROOT
DEMO_BUILD=$BUILD
LABEL=client
STATE=$SCRATCH/client
mkdir -p "$STATE"

network_count() { demo network | grep -c ' to '; }

check_refusals()
{
    local before
    before=$(network_count)
    expect_failure "no group 'nosuch'" send group:nosuch x
    expect_failure "no contact is named 'Nobody'" send name:Nobody x
    expect_failure "'abc' is not a telephone number" send abc x
    expect_failure "the text is empty" send +15551234567 ""
    expect_failure "nothing was sent" send +15551234567,group:nosuch "mixed"
    expect_command "No job waits in the queue." jobs
    sleep 1
    [[ $(network_count) == "$before" ]] || fail "a refused send reached the network"
}

check_sending()
{
    expect_command "Handed to modem 1 at once." send +15551234567 "Hello from the client test"
    eventually "Hello from the client test" network
    # Bob and Carol: two SMS, followed to the end.
    expect_command "Done: 2 SMS sent, 0 failed." send --wait group:friends "Followed to the end"
    # A long job keeps the modem busy: the next one waits and can be cancelled.
    expect_command "3 recipients" send all "$(seq -s ' ' 1 300)"
    expect_command "waits in the queue, 1 of 1" send --priority 1 name:Alice "Waits a while"
    expect_command "Waits a while" jobs
    expect_command "Cancelled the waiting jobs of priority 1 low (1)." cancel low
    expect_command "No job waits in the queue." jobs
    expect_failure "usage" status:2 cancel sometime
    # Names are found as dispatchd finds them, letter case aside.
    expect_command "1 recipient (alice)" send name:alice "lower case"
    expect_command "ready to send:   yes" status
    expect_command "sentlog: [SENT TO] : +15551234567 : [MSG] : Hello from the client test" logs sent
}

check_lists()
{
    local output
    expect_command "Alice  +15550001001" contacts
    output=$(demo contacts; demo groups; demo group friends; demo triggers)
    [[ $output != *'^|^'* && $output != *RESPONSE_FILE* ]] || fail "a list shows the protocol's records: $output"
    expect_failure "a contact named 'Alice' exists already" contact add Alice +15550009000
    expect_command "Added Dave" contact add Dave +15550001004 from work
    expect_command "Renamed Dave to David" contact rename Dave David
    expect_command "number +15550001005" contact edit David --number +15550001005
    expect_command "David  +15550001005  from work" contacts
    expect_command "Made the group team with 1 member." group add team David
    expect_command "Added 1 contact to the group team." group add-member team Alice
    expect_failure "is in the group team already" group add-member team Alice
    expect_command "Renamed the group team to crew" group rename team crew
    expect_command "crew     2 " groups
    expect_command "Deleted David" contact delete David
    expect_command "Alice" group crew
    expect_command "Deleted the group crew" group delete crew
    expect_failure "there is no group 'crew'" group crew

    expect_command "JOIN  normal    friends  anyone  Welcome to the friends list!" triggers
    expect_command "the trigger word or its beginning" triggers --help
    expect_failure "exists already" trigger add join friends "twice"
    expect_command "Added the trigger NEWS" trigger add NEWS friends "The news of the day"
    expect_command "Delivered" deliver +15550007777 "news: what is new?"
    eventually "The news of the day" network
    expect_command "Changed the trigger NEWS" trigger edit NEWS --priority 3 --senders Alice
    expect_command "NEWS  high      friends  Alice +15550001001" triggers
    expect_command "Deleted the trigger NEWS" trigger delete NEWS
}

check_forwarding()
{
    local output
    expect_command "Forwarding received SMS to http://127.0.0.1:8080/in as bob." \
        forward http://127.0.0.1:8080/in bob s3cret
    output=$(demo forward)
    [[ $output == *"forwarding: on"* && $output == *"user:       bob"* && $output == *"(set)"* ]] ||
        fail "forward: $output"
    [[ $output != *s3cret* ]] || fail "forward shows the password"
    expect_failure "must begin with http:// or tcp://" forward ftp://127.0.0.1/
    expect_command "Forwarding is off" forward off
    expect_command "forwarding: off" forward
}

check_conventions()
{
    local command
    for command in send jobs cancel status contacts contact groups group triggers trigger inbox logs forward \
        deliver store network admin help; do
        expect_command "usage:" "$command" --help
    done
    expect_failure "unknown command 'frob'" status:2 frob
    expect_failure "Invalid String to Parse" admin get-sms
    expect_command "SUCCESS" admin "get-sms group nosuch^|^1^|^"
}

start_demo || exit 1
check_refusals
check_sending
check_lists
check_forwarding
check_conventions
expect_command "the unit has stopped" stop
wait_for_demo_end "./demo stop"

((failures == 0)) || { echo "$failures failure(s)" >&2; exit 1; }
echo "client_test: passed"
