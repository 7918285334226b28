#!/usr/bin/env bash
# A power cut right after a run must leave logo.dat whole, and no temporary file.
#
#   power_loss_test.sh LOGO2DAT PICTURE EXPECTED_LOGO_DAT [MOMENT [TRAP_SYSTEM_CALL]]
#
# MOMENT is when the power is cut:
#   committed  (the default) once the journal holds the rename, which the test commits itself:
#              logo.dat must be the new one, whole, never an empty or a partial file;
#   at-exit    the moment the run exits with status 0, the journal as the run left it: the run
#              syncs its directory before it exits, so the new logo.dat must be there, whole;
#   removed    the moment a run that could not rename its new file (logo.dat is a directory)
#              exits with status 1 and a message that names no file left: the run syncs the
#              directory after the removal, so no temporary file may come back;
#   fault      the moment a run that a fault ended at its rename is gone (TRAP_SYSTEM_CALL, the
#              launcher of tests/end_to_end/trap_system_call.cpp, traps the rename): the fault's
#              removal is synced too, and logo.dat must be the old one, with nothing beside it.
#
# The run happens on a small ext4 image on a loop device. At that moment, long before the kernel
# writes the new file's data back on its own, the image is copied as a power cut would leave the
# disk; the copy is then mounted (its journal replayed, as at the next boot) and its logo.dat
# compared with the old and the expected file.
#
# Why copying the image file gives what a power cut leaves: the loop device does buffered writes
# into its backing file, so the page cache of the image file holds exactly the writes that ext4
# has sent to its "disk" and that have completed, and a read of the image file sees them whether
# or not they have reached the machine's real disk (a loop device doing direct I/O writes them
# to that disk, where the read finds them: the same set). What ext4 still holds in its own page
# cache (data waiting for delayed allocation, metadata not yet checkpointed from the journal) is
# not in the image file, just as it would not be on the disk of a machine that lost power. Nothing
# writes to the image while it is copied, so the copy is one moment's state.
#
# What must not happen to the original before the copy: a sync, a syncfs, an unmount or a fsync
# of the new file would write its data and hide the fault. For committed, the journal is
# committed by a fsync of the directory alone: the same commit that ext4's timer makes a few
# seconds later, without the wait. It writes the rename and the new file's inode, but no file's
# data, and a file whose blocks are not yet allocated goes into it with size 0. At exit, the
# run's own sync of its directory is the only commit after its flush of the new file. A file
# written just before the run and never synced ("unsynced") shows in the copy whether the
# journal was committed (it is there) and whether the kernel wrote data back anyway (it is not
# empty: a sync elsewhere, memory pressure), when the run proves nothing.
#
# Exit status: 0 the copy holds the logo.dat the run must leave, whole, and no temporary file;
# 1 it does not, or the experiment could not be set up as it must be; 77 skipped (not root, no
# loop device, no ext4).
set -euo pipefail

readonly name="power_loss_test"

# The launcher comes with the moment fault, and only with it.
launched=$([[ ${4:-} == fault ]] && echo 5 || echo 4)
if [[ $# -lt 3 || $# -gt $launched || ($launched -eq 5 && $# -ne 5) ||
    ! ${4:-committed} =~ ^(committed|at-exit|removed|fault)$ ]]; then
    echo "usage: $name LOGO2DAT PICTURE EXPECTED_LOGO_DAT [committed|at-exit|removed]" >&2
    echo "       $name LOGO2DAT PICTURE EXPECTED_LOGO_DAT fault TRAP_SYSTEM_CALL" >&2
    exit 1
fi
logo2dat=$(realpath -e -- "$1") || { echo "$name: $1: no such program" >&2; exit 1; }
readonly logo2dat picture=$2 expected=$3 moment=${4:-committed} trap_system_call=${5:-}
for input in "$picture" "$expected"; do
    [[ -f $input && -r $input ]] || { echo "$name: $input: not a readable file" >&2; exit 1; }
done

# LOGO2DAT_REQUIRE_EVERY_TEST=1 (CI) makes a skip a failure.
skip() {
    if [[ ${LOGO2DAT_REQUIRE_EVERY_TEST:-} == 1 ]]; then
        echo "$name: FAIL: cannot run, and LOGO2DAT_REQUIRE_EVERY_TEST=1: $*" >&2
        exit 1
    fi
    echo "$name: skipped: $*" >&2
    exit 77
}
fail() {
    echo "$name: FAIL: $*" >&2
    exit 1
}

[[ $(id -u) -eq 0 ]] || skip "making and mounting an ext4 image needs root"
PATH="$PATH:/usr/sbin:/sbin"
for tool in mkfs.ext4 losetup mount umount; do
    command -v "$tool" >/dev/null || skip "$tool not found (Debian: e2fsprogs, mount)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-power-loss.XXXXXXXX") ||
    fail "cannot make a temporary directory in ${TMPDIR:-/tmp}"
readonly work image="$work/disk.img" copy="$work/disk-after-power-loss.img"
readonly original="$work/original" replayed="$work/after-power-loss"
original_device="" original_mounted="" run_pid="" copy_device="" copy_mounted=""

# Every step that was taken is undone, in reverse order, whatever way the script ends. A mount
# that cannot be undone keeps the directory, so that rm never reaches into a mounted file system.
cleanup() {
    local status=$? kept=""
    if [[ -n $run_pid ]]; then
        # The program runs in the mounted directory, which cannot be unmounted until it ends.
        kill -TERM "$run_pid" 2>/dev/null || true
        wait "$run_pid" 2>/dev/null || true
    fi
    # undo MOUNTED DIRECTORY DEVICE: unmounts DIRECTORY where MOUNTED is set, then detaches
    # DEVICE where it is set.
    undo() {
        if [[ -n $1 ]] && ! umount "$2"; then
            echo "$name: $2: cannot unmount" >&2
            status=1 kept=1
        fi
        if [[ -n $3 ]] && ! losetup -d "$3"; then
            echo "$name: $3: cannot detach" >&2
            status=1
        fi
    }
    undo "$copy_mounted" "$replayed" "$copy_device"
    undo "$original_mounted" "$original" "$original_device"
    if [[ -n $kept ]]; then
        echo "$name: $work: left in place, a file system is still mounted in it" >&2
    elif ! rm -rf --one-file-system -- "$work"; then
        echo "$name: $work: cannot remove" >&2
        status=1
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# 4 KiB blocks as on any real disk (mke2fs would pick 1 KiB for so small an image); everything
# initialised now, so that no background thread of ext4 writes while the test runs.
truncate -s 32M "$image" || fail "$image: cannot create"
mkfs.ext4 -q -F -b 4096 -E nodiscard,lazy_itable_init=0,lazy_journal_init=0 "$image" ||
    fail "$image: mkfs.ext4 failed"
mkdir "$original" "$replayed"

if ! original_device=$(losetup --find --show -- "$image" 2>"$work/losetup.err"); then
    original_device=""
    skip "no loop device: $(<"$work/losetup.err")"
fi
# Ordered data and delayed allocation are ext4's defaults, named so that no distribution default
# changes them. noauto_da_alloc turns off the heuristic that starts writing a file's data when
# it is renamed over another: it would hide the fault, and NTFS has nothing like it. noatime
# keeps reads out of the journal.
readonly options="data=ordered,delalloc,noauto_da_alloc,noatime"
if ! mount -t ext4 -o "$options" -- "$original_device" "$original" 2>"$work/mount.err"; then
    # A system that mounts no ext4 image at all is skipped; one that only refuses these options
    # cannot run the test as it must be run, which must not pass unnoticed as a skip.
    mount -t ext4 -- "$original_device" "$original" 2>/dev/null ||
        skip "cannot mount an ext4 image: $(<"$work/mount.err")"
    original_mounted=1
    fail "$original_device: ext4 refuses the options $options: $(<"$work/mount.err")"
fi
original_mounted=1

# The state before the run, on the disk: an old logo.dat (a directory with a file in it, where
# the run must fail) and the picture.
printf 'db "an older logo.dat, to be replaced"\r\n' >"$work/old-logo.dat"
if [[ $moment == removed ]]; then
    mkdir "$original/logo.dat"
    cp -- "$work/old-logo.dat" "$original/logo.dat/inside"
else
    cp -- "$work/old-logo.dat" "$original/logo.dat"
fi
cp -- "$picture" "$original/logo.txt"
sync -f "$original" || fail "$original: cannot sync"
printf 'written before the run, never synced\n' >"$original/unsynced"

# In the background, so that a signal to the test is acted on at once; bounded in time, so that
# a hanging program fails the test here, where the image is still cleaned up, rather than
# running into CTest's timeout, whose kill would leave it mounted.
launcher=()
if [[ $moment == fault ]]; then
    launcher=("$trap_system_call" -t rename --)
fi
(cd "$original" && exec timeout -k 5 60 "${launcher[@]}" "$logo2dat") >"$work/stdout" \
    2>"$work/stderr" &
run_pid=$!
run_status=0
wait "$run_pid" || run_status=$?
run_pid=""
# What the run must have done, read from the page cache, which writes nothing.
if [[ $run_status -eq 124 ]]; then
    fail "$logo2dat did not finish within 60 s"
elif [[ $moment == removed ]]; then
    [[ $run_status -eq 1 && $(<"$work/stderr") == "logo2dat: logo.dat: Is a directory" ]] ||
        fail "$logo2dat exited with status $run_status, not 1 for logo.dat alone: $(<"$work/stderr")"
elif [[ $moment == fault ]]; then
    [[ $run_status -eq $((128 + 31)) ]] ||
        fail "$logo2dat exited with status $run_status, not by SIGSYS: $(<"$work/stderr")"
    cmp -s -- "$original/logo.dat" "$work/old-logo.dat" ||
        fail "$original/logo.dat: the run changed it, though a fault ended it before its rename"
elif [[ $run_status -ne 0 ]]; then
    fail "$logo2dat exited with status $run_status: $(<"$work/stderr")"
else
    cmp -s -- "$original/logo.dat" "$expected" ||
        fail "$original/logo.dat: the run did not write $expected, even before any power loss"
fi
if [[ $moment == removed || $moment == fault ]] && compgen -G "$original/.logo.dat.*" >/dev/null; then
    fail "the run left a temporary file, even before any power loss"
fi

# Commits the running transaction, which holds the rename, as ext4's commit timer would do a
# few seconds later.
if [[ $moment == committed ]]; then
    sync -- "$original" || fail "$original: cannot commit the journal by a fsync of the directory"
fi

# The power cut.
cat -- "$image" >"$copy" || fail "$copy: cannot copy $image"

umount "$original" || fail "$original: cannot unmount"
original_mounted=""
losetup -d "$original_device" || fail "$original_device: cannot detach"
original_device=""

# The next boot: a read-only mount still replays the journal, into the copy.
if ! copy_device=$(losetup --find --show -- "$copy" 2>"$work/losetup.err"); then
    copy_device=""
    fail "no loop device for the copy: $(<"$work/losetup.err")"
fi
mount -t ext4 -o ro -- "$copy_device" "$replayed" 2>"$work/mount.err" ||
    fail "$copy: cannot mount the image after the power cut: $(<"$work/mount.err")"
copy_mounted=1

found="$replayed/logo.dat"
left=$(cd "$replayed" && compgen -G '.logo.dat.*') || true
if [[ $moment == removed ]]; then
    [[ -d $found ]] && cmp -s -- "$found/inside" "$work/old-logo.dat" ||
        fail "after the power cut logo.dat is not the directory it was"
    [[ -z $left ]] || fail "after the power cut at the exit of a failed run, whose message named" \
        "no file left, a temporary file is back beside logo.dat: $left"
elif [[ $moment == fault ]]; then
    cmp -s -- "$found" "$work/old-logo.dat" ||
        fail "after the power cut logo.dat is not the old one, which the run never replaced"
    [[ -z $left ]] || fail "after the power cut at the end of a run that a fault ended, a" \
        "temporary file is back beside logo.dat: $left"
elif [[ ! -e $found ]]; then
    fail "after the power cut there is no logo.dat: the old and the new logo are both lost"
elif [[ ! -s $found ]]; then
    fail "after the power cut logo.dat is empty (0 bytes): the old and the new logo are both lost"
elif cmp -s -- "$found" "$work/old-logo.dat"; then
    if [[ $moment == at-exit ]]; then
        fail "after a power cut at exit status 0 logo.dat is the old one, beside it" \
            "${left:-no temporary file}: the run exited before its rename was on the disk"
    fi
    fail "after the power cut logo.dat is the old one, whole: the rename had not reached the" \
        "disk, so this run did not test the replace"
elif ! cmp -s -- "$found" "$expected"; then
    fail "after the power cut logo.dat has $(stat -c %s -- "$found") bytes, neither the old" \
        "nor the new logo.dat ($expected)"
fi
if [[ -n $left ]]; then
    fail "after the power cut a temporary file is left beside logo.dat: $left"
fi
if [[ ! -e "$replayed/unsynced" ]]; then
    fail "after the power cut the file created before the run is missing: the journal commit" \
        "did not reach the copy, so this run proves nothing"
elif [[ -s "$replayed/unsynced" ]]; then
    fail "the kernel wrote file data back before the copy (a sync elsewhere, or memory" \
        "pressure), so the new logo.dat on the disk proves nothing; run the test again"
fi
if [[ $moment == removed || $moment == fault ]]; then
    echo "$name: after the power cut ($moment) logo.dat is the old one, and no temporary file" \
        "came back"
else
    echo "$name: after the power cut ($moment) logo.dat is the new one, whole" \
        "($(stat -c %s -- "$found") bytes), and no temporary file is left"
fi
