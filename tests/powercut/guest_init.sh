#!/bin/sh
# The power-cut guest's /init (busybox): mounts the board's disk, runs the
# calls, and after each one that exited 0 writes what it left into the raw
# area past the file system (guest_tool mark), so that the disk's write log
# tells which calls were reported. Its kernel command line gives the file
# system (salutron.fs=) and the area's first sector (salutron.area=).
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /modules/order); do insmod "/modules/$module" 2>/dev/null; done
for word in $(cat /proc/cmdline); do
  case $word in
    salutron.fs=*) fs=${word#*=} ;;
    salutron.area=*) area=${word#*=} ;;
  esac
done
tries=0
while [ ! -b /dev/vda ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
umask 022
mkdir -p /mnt
if mount -t "$fs" /dev/vda /mnt; then
  sh /calls.sh /mnt "$area"
  echo "POWERCUT-CALLS-STATUS $?"
else
  echo "POWERCUT-CALLS-STATUS mount"
fi
sync
poweroff -f
