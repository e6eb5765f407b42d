#!/usr/bin/env bash
# The first step of the tests, before anything is built: every C++ file laid out as .clang-format
# says (Debian 12's clang-format 14), and the READMEs short and naming only paths that exist
# (scripts/check_readmes.py). Takes seconds; prints what to run to mend a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
version=$(clang-format --version)
if [[ $version != *" 14."* ]]; then
  echo "clang-format 14 is needed for the layout check (Debian 12's clang-format package), found: $version"
  exit 1
fi
faults=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 |
  grep -E '^[^ ]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u) || true
if [[ -n $faults ]]; then
  echo "These files are not laid out as .clang-format says:"
  sed 's/^/  /' <<<"$faults"
  echo "Lay them out with: git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i"
  status=1
fi
python3 scripts/check_readmes.py || status=1
exit $status
