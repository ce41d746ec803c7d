#!/usr/bin/env bash
# Checks every C++ file of the tree against .clang-format without changing any; lists the files
# that differ and fails if there is one. Build folders are skipped.
#   CLANG_FORMAT  the program to use (default: clang-format; the style is tuned for version 14)
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "format-check: $clang_format not found (scripts/setup.sh installs it)" >&2
  exit 1
fi
version=$("$clang_format" --version)
if [[ $version != *"version 14."* ]]; then
  echo "format-check: warning: the style is tuned for clang-format 14, this is: $version" >&2
fi

failed=()
while IFS= read -r -d '' file; do
  if ! "$clang_format" --style=file --dry-run --Werror "$file" 2>/dev/null; then
    failed+=("$file")
  fi
done < <(find . \( -path ./.git -o -path './build*' -o -path ./out \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0 | sort -z)

if ((${#failed[@]})); then
  echo "format-check: ${#failed[@]} file(s) differ from .clang-format (clang-format -i FILE shows how):" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "format-check: every C++ file matches .clang-format"
