#!/bin/bash
# Test double standing at /bin/modemd: records each start (its pid and
# arguments, one line) in /var/run/modemd_double.starts and then stays up
# like a modem process, unless /var/run/modemd_double.exit asks it to end at
# once. Its command name is "modemd", so leftover-process cleanup sees it.
printf '%s %s\n' "$$" "$*" >>/var/run/modemd_double.starts
[[ -e /var/run/modemd_double.exit ]] && exit 0
while :; do sleep 1; done
