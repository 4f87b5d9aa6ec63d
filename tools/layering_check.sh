#!/usr/bin/env bash
# Fails on an #include that crosses into a folder its library does not
# declare. The table of allowed edges is the build's own: each
# zeb_library(NAME DIRS ... DEPS ...) call in CMakeLists.txt, and for a
# program's main.cpp the libraries its add_executable links. The DEPS
# graph must have no cycle, so an edge cannot be allowed both ways.
#
#   tools/layering_check.sh [SOURCE_DIR]
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

declare -A lib_of_dir deps exe_of_main
while read -r line; do
    # zeb_library(zeb_x DIRS a b DEPS zeb_y Pkg::z)
    read -r -a words <<<"${line//[()]/ }"
    name=${words[1]} mode=
    deps[$name]=
    for w in "${words[@]:2}"; do
        case $w in
            DIRS|DEPS) mode=$w ;;
            *) if [ "$mode" = DIRS ]; then lib_of_dir[$w]=$name
               elif [[ $w == zeb_* ]]; then deps[$name]+=" $w"; fi ;;
        esac
    done
done < <(grep -E '^zeb_library\(' CMakeLists.txt)

while read -r exe src; do
    exe_of_main[$src]=exe:$exe
    deps[exe:$exe]=$(grep -E "^target_link_libraries\($exe " CMakeLists.txt |
                     grep -oE 'zeb_[a-z_]+' | tr '\n' ' ' || true)
done < <(sed -nE 's/^add_executable\(([a-z_]+) ([a-z_/]+\/main\.cpp)\)$/\1 \2/p' CMakeLists.txt)

failed=0
fail() { echo "layering: $*" >&2; failed=1; }

# A cycle in DEPS: depth-first search, grey while on the path.
declare -A colour
visit() {
    local n=$1 d
    colour[$n]=grey
    for d in ${deps[$n]:-}; do
        case ${colour[$d]:-} in
            grey) fail "CMakeLists.txt: $n and $d depend on each other (a cycle in DEPS)" ;;
            '') visit "$d" ;;
        esac
    done
    colour[$n]=black
}
for n in "${!deps[@]}"; do [ -n "${colour[$n]:-}" ] || visit "$n"; done

# The library of a folder; any other folder of the tree counts as foreign.
owner_of_dir() {
    local dir=$1
    if [ -n "${lib_of_dir[$dir]:-}" ]; then echo "${lib_of_dir[$dir]}"
    elif [ -d "$dir" ]; then echo "folder:$dir"
    fi
}

for dir in "${!lib_of_dir[@]}"; do
    for file in "$dir"/*.h "$dir"/*.cpp; do
        [ -f "$file" ] || continue
        from=${exe_of_main[$file]:-${lib_of_dir[$dir]}}
        while IFS=: read -r number text; do
            path=$(sed -E 's/^#include "([^"]+)".*/\1/' <<<"$text")
            [[ $path == */* ]] || continue
            to=$(owner_of_dir "${path%/*}")
            [ -n "$to" ] && [ "$to" != "$from" ] || continue
            if [[ " ${deps[$from]:-} " != *" $to "* ]]; then
                fail "$file:$number: #include \"$path\": forbidden edge $dir/ -> ${path%/*}/ ($from -> $to is not in its DEPS)"
            fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
                 sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*/\1:#include /')
    done
done

if [ "$failed" -ne 0 ]; then
    echo "layering: declare the edge in CMakeLists.txt, or move the shared part below both (types/)" >&2
    exit 1
fi
