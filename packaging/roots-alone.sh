# SPDX-License-Identifier: GPL-3.0-or-later
# Whether root alone can change $1 and every folder and link on the way to
# it: each root's, and none but a link writable by anyone else. Says which
# cannot and fails. Once they all pass, nobody else can change them, so what
# the script does next finds them as checked. A link is checked where it is,
# then along its target. A part that is missing holds nothing.
tarvolin_roots_way() (
    at=$1
    depth=${2:-0}
    if ! command -v stat > /dev/null 2>&1 || ! command -v readlink > /dev/null 2>&1; then
        echo "stat or readlink is missing (package coreutils), so nobody can tell who may change $at"
        return 1
    fi
    while :; do
        if [ -L "$at" ]; then
            owner=$(stat -c %u -- "$at")
            if [ "$owner" != 0 ]; then
                echo "$at belongs to another user (uid $owner)"
                return 1
            fi
            if [ "$depth" -ge 8 ]; then
                echo "$at: too many links"
                return 1
            fi
            target=$(readlink -- "$at")
            case $target in
                /*) ;;
                *) target=$(dirname -- "$at")/$target ;;
            esac
            tarvolin_roots_way "$target" $((depth + 1)) || return 1
        elif [ -e "$at" ]; then
            set -- $(stat -c '%u %a' -- "$at")
            if [ "$1" != 0 ]; then
                echo "$at belongs to another user (uid $1)"
                return 1
            fi
            if [ $((0$2 & 022)) != 0 ]; then
                echo "$at can be written by others"
                return 1
            fi
        fi
        [ "$at" != / ] || return 0
        at=$(dirname -- "$at")
    done
)
