#!/usr/bin/env bash
# The compiler launcher of clang builds (CMakeLists.txt): ccache for every compile except the
# making of a precompiled header, which runs the compiler directly and then writes the
# "<header>.pch.sum" that ccache hashes in the header's place (pch_external_checksum).
#
# Why: clang writes the absolute paths of a precompiled header's inputs into it and refuses the
# header when those files are not where it says, so one served from the cache of a clone in
# another folder would fail; and ccache, hashing the header's bytes, would never serve a clone's
# objects that read it. The sum names what the header is made of without any folder: the
# compile's arguments and every file its dependency list names, each path relative to the
# build folder or the compiler cache's base folder (CCACHE_BASEDIR), with the file's contents.
# So objects are served across folders exactly when their header would be the same, and a header
# costs one compile per build folder (a few seconds).
#
# Usage: ccache-clang.sh <ccache> <compiler> <arguments>...
set -euo pipefail
ccache=$1
shift
for arg in "$@"; do
  if [ "$arg" = -emit-pch ]; then
    "$@"
    base=${CCACHE_BASEDIR:-$PWD}
    # A path or argument with the build and base folders taken out.
    without_folders() { local text=${1//"$PWD"/}; printf '%s\n' "${text//"$base"/}"; }
    output=
    depfile=
    previous=
    for a in "$@"; do
      case $previous in
        -o) output=$a ;;
        -MF) depfile=$a ;;
      esac
      previous=$a
    done
    [ -n "$output" ] || { echo "ccache-clang.sh: a precompiled header without -o" >&2; exit 1; }
    {
      for a in "$@"; do without_folders "$a"; done
      if [ -n "$depfile" ]; then
        # The dependency list: "<target>: <file> <file> \" over several lines.
        sed -e '1s/^[^:]*:[[:space:]]*//' -e 's/[[:space:]]*\\$//' "$depfile" | tr ' ' '\n' |
          while IFS= read -r file; do
            [ -n "$file" ] || continue
            without_folders "$file"
            cat "$file"
          done
      fi
    } | sha256sum >"$output.sum.tmp"
    mv "$output.sum.tmp" "$output.sum"
    exit 0
  fi
done
exec "$ccache" "$@"
