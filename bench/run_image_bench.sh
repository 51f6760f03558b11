#!/usr/bin/env bash
# Times the whole program listing the largest year file from a disk image drive (raw FAT16,
# the same converted to VHD and VMDK, and a partitioned FAT32 disk) side by side with the
# same file in a folder drive, and the peak memory of each. Measures, asserts nothing.
# Needs mkfs.fat, mtools, sfdisk, qemu-img and libtsk19 (scripts/setup installs them).
#   bench/run_image_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-15}

cmake --build "$build" -j 6 --target booklist make_checkbook run_timer >/dev/null
booklist=$(realpath "$build/booklist")
make_checkbook=$(realpath "$build/make_checkbook")
timer=$(realpath "$build/bench/run_timer")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '1987\nA\n' >"$work/answers"

# 32,767 records and 63 bytes that the record count leaves out.
mkdir -p "$work/folder"
"$make_checkbook" large "$work/folder/1987CKBK.DAT" 4194239

# A 32 MB FAT16 file system without a partition table, and the same as VHD (dynamic, the
# default of qemu-img and of Virtual PC, and fixed) and VMDK.
mkfs.fat -C -F 16 "$work/fat16.img" 32768 >/dev/null
mcopy -i "$work/fat16.img" "$work/folder/1987CKBK.DAT" ::1987ckbk.dat
qemu-img convert -O vpc "$work/fat16.img" "$work/fat16.vhd"
qemu-img convert -O vpc -o subformat=fixed "$work/fat16.img" "$work/fat16-fixed.vhd"
qemu-img convert -O vmdk "$work/fat16.img" "$work/fat16.vmdk"
# A 64 MB disk with a DOS partition table and one FAT32 partition.
truncate -s 64M "$work/disk.img"
printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q "$work/disk.img"
mkfs.fat -F 32 -s 1 --offset 2048 "$work/disk.img" $(((64 * 1024 * 1024 / 512 - 2048) / 2)) \
  >/dev/null
mcopy -i "$work/disk.img@@1M" "$work/folder/1987CKBK.DAT" ::1987CKBK.DAT

drive() {
  echo "$1" BOOKLIST_DRIVE_A="$work/$2" BOOKLIST_LPT1="$work/$1.txt" "$booklist"
}

echo "== the largest year file listed into a file from each drive, $runs alternating runs each"
# shellcheck disable=SC2046
"$timer" --runs "$runs" --stdin "$work/answers" \
  -- $(drive folder folder) \
  -- $(drive raw fat16.img) \
  -- $(drive vhd fat16.vhd) \
  -- $(drive vhd-fixed fat16-fixed.vhd) \
  -- $(drive vmdk fat16.vmdk) \
  -- $(drive fat32-partition disk.img)
for kind in raw vhd vhd-fixed vmdk fat32-partition; do
  cmp -s "$work/folder.txt" "$work/$kind.txt" && same="the same bytes" || same="DIFFERENT bytes"
  echo "$kind: $same as from the folder"
done
