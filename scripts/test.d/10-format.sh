#!/usr/bin/env bash
# The native sources follow .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'patches/*.cpp' 'patches/*.h' 'bench/*.cpp' 'tools/*.cpp')
[ -z "$files" ] && { echo "format: no native sources"; exit 0; }
echo "$files" | xargs clang-format --dry-run -Werror
echo "format: $(echo "$files" | wc -l) files clean"
