#!/usr/bin/env bash
# Lists the DLLs each Windows binary imports and fails on any that is not part of Windows
# itself: the C and C++ runtimes and winpthreads are linked in, so nothing of MinGW's has
# to be shipped beside them.
#
#   imports-test.sh OBJDUMP BINARY...
set -euo pipefail
objdump="$1"; shift

# Windows' own DLLs (msvcrt.dll included: every Windows has it as a system DLL).
allowed='^(advapi32|comctl32|comdlg32|crypt32|dwmapi|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|opengl32|rpcrt4|setupapi|shell32|shlwapi|user32|uuid|version|winmm|wininet|winspool\.drv|ws2_32|wsock32|dxgi|d2d1|dwrite|d3d11|dsound|avrt|mfplat|mfreadwrite|mfuuid|iphlpapi|netapi32|bcrypt|userenv|uxtheme)(\.dll)?$'
status=0
for binary in "$@"; do
    imports="$("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
    echo "$(basename "$binary"): $(echo $imports)"
    while read -r dll; do
        [ -z "$dll" ] && continue
        if ! [[ "$dll" =~ $allowed ]]; then
            echo "  not a Windows system DLL: $dll" >&2
            status=1
        fi
    done <<< "$imports"
done
exit $status
