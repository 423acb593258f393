#!/usr/bin/env bash
# multicast-camera.sh [SCRIPT [ARGUMENTS]]
# Runs the simulated camera, or another RTSP server script that takes the address to serve on as its last argument, in
# a network namespace of its own, joined to this one by a veth pair: 10.10.0.1 here, 10.10.0.2 there, with multicast
# routed over the pair on both ends. GStreamer holds its multicast ports exclusively, so it can't share a namespace
# with a receiver. Prints the server's RTSP port once both ends are up; ends when its input closes.
set -e
PATH=$PATH:/usr/sbin:/sbin
here=$(dirname "$0")
[ $# -gt 0 ] || set -- "$here/stream-camera.py" "{}"
ip link add mca type veth peer name mcb
exec 3< <(exec unshare --net bash -c 'while ! ip link show mcb >/dev/null 2>&1; do sleep 0.05; done
    ip link set lo up; ip addr add 10.10.0.2/24 dev mcb; ip link set mcb up multicast on
    ip route add 224.0.0.0/4 dev mcb
    exec /usr/bin/python3 "$@" 10.10.0.2' bash "$@")
camera=$!
while [ "$(readlink /proc/$camera/ns/net)" = "$(readlink /proc/$$/ns/net)" ]; do sleep 0.05; done
ip link set mcb netns "$camera"
ip addr add 10.10.0.1/24 dev mca
ip link set mca up multicast on
ip route replace 224.0.0.0/4 dev mca src 10.10.0.1
read -r port <&3
echo "$port"
cat >/dev/null
