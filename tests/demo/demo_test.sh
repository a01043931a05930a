#!/bin/bash
# demo_test.sh ROOT BUILD_DIR: the demo of ROOT with the programs of
# BUILD_DIR, started in the background as a person would (./demo), used
# through a few client commands from outside the unit, and ended once with
# "./demo stop" and once with SIGTERM. Run as root it does all of that again
# as an ordinary user (nobody), on a copy of the demo that user can read,
# when this machine lets such a user build a unit; otherwise it says why not.
set -u

readonly ROOT=$1 BUILD=$2
readonly NOBODY=65534
source "$(dirname "${BASH_SOURCE[0]}")/demo_session.sh"

SCRATCH=$(mktemp -d /tmp/quillon-demo-test.XXXXXX) || exit 1
chmod 755 "$SCRATCH"

cleanup()
{
    # A unit left behind by a failed step goes with its first process.
    local file pid
    for file in "$SCRATCH"/*/demo.pid; do
        [[ -s $file ]] && pid=$(<"$file") && [[ $pid =~ ^[0-9]+$ ]] && kill -KILL "$pid" 2>/dev/null
    done
    [[ -n $DEMO_PID ]] && kill -KILL "$DEMO_PID" 2>/dev/null
    rm -rf -- "$SCRATCH"
}
trap cleanup EXIT

session()
{
    LABEL=$1
    STATE=$SCRATCH/$LABEL
    mkdir -p "$STATE"
    [[ ${AS_USER[0]:-} == setpriv ]] && chown "$NOBODY:$NOBODY" "$STATE"
    echo "== $LABEL"

    start_demo || return 1
    expect_command "" send +15551234567 "Hello from the test" || return 1
    eventually "+15551234567" network || return 1
    expect_command "message" inbox || return 1
    expect_command "the unit has stopped" stop || return 1
    wait_for_demo_end "./demo stop" || return 1

    start_demo || return 1
    kill -TERM "$DEMO_PID"
    wait_for_demo_end "SIGTERM" || return 1
    if demo inbox >/dev/null 2>&1; then
        fail "a client command still finds a unit after SIGTERM"
    fi
    echo "== $LABEL: passed"
}

# The demo and the programs of the build, where user `nobody` can read them:
# the programs of the demo, the unit's files and a sandbox that points there.
make_copy_for_nobody()
{
    local copy=$SCRATCH/copy target targets
    mkdir -p "$copy/src" "$copy/build/bin"
    cp -a "$ROOT/demo" "$ROOT/run-tests" "$ROOT/unit" "$copy/src/" || return 1
    targets=$(sed -n 's/^readonly TARGETS=(\(.*\))$/\1/p' "$ROOT/demo")
    [[ -n $targets ]] || return 1
    for target in $targets; do
        cp -a "$BUILD/bin/$target" "$copy/build/bin/" || return 1
    done
    sed -e "s|$BUILD|$copy/build|g" -e "s|$ROOT|$copy/src|g" "$BUILD/unit-sandbox" >"$copy/build/unit-sandbox" &&
        chmod 755 "$copy/build/unit-sandbox" || return 1
    chmod -R a+rX "$copy"
    DEMO_ROOT=$copy/src
    DEMO_BUILD=$copy/build
}

AS_USER=()
DEMO_ROOT=$ROOT
DEMO_BUILD=$BUILD
session "$(id -un)"

if ((EUID == 0)); then
    AS_USER=(setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups --)
    if ! command -v setpriv >/dev/null; then
        echo "== nobody: skipped: setpriv (util-linux) is missing"
    elif ! (cd "$SCRATCH" && "${AS_USER[@]}" unshare --user --map-root-user --mount --pid --fork true) 2>/dev/null; then
        echo "== nobody: skipped: this machine gives an ordinary user no user namespace"
    elif ! make_copy_for_nobody; then
        LABEL=nobody fail "cannot make a copy of the demo for user nobody"
    else
        session nobody
    fi
fi

((failures == 0)) || { echo "$failures failure(s)" >&2; exit 1; }
echo "demo_test: passed"
