#!/usr/bin/env bash
# allocator-module-test.sh HOST: the test module's process ends with 0 whether its heaps are empty at the end or a
# static destructor frees a block after the module was detached.
set -u
host=$1
wine=$(dirname "$0")/../../../scripts/lib/wine
failed=0
expect() {
    local args=$1 wanted=$2 output status
    output=$(cd "$(dirname "$host")" && "$wine" "$host" $args 2>&1)
    status=$?
    if [ "$status" != 0 ] || [ "$output" != "$wanted" ]; then
        echo "allocator-host $args: exit status $status, output:"
        echo "$output"
        failed=1
    fi
}
expect "" $'0 failed\r\nheaps released'
expect --keep-block $'0 failed\r\nheaps kept\nfreed late'
exit $failed
