#!/usr/bin/env bash
# filterhost run Calmora PICTURE -o OUT --dialog on an X display: the dialog comes up with its
# preview, Enter is OK, and the filtered file is written.  Args: FILTERHOST PICTURE
set -euo pipefail
filterhost=$1 picture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
timeout 120 "$filterhost" run Calmora "$picture" -o "$work/out.png" --dialog &
host=$!
# Enter once the dialog's window is up and its preview has had a moment. The window may not be
# there yet; and when Enter closes it, the key's release finds no window and xdotool fails: so
# keep trying until filterhost has ended.
found=0
for _ in $(seq 60); do
  sleep 1
  kill -0 "$host" 2>/dev/null || break
  window=$(xdotool search --onlyvisible --name '^Calmora$' 2>/dev/null | tail -n1 || true)
  [[ -n $window ]] || continue
  found=1
  xdotool key --window "$window" Return >/dev/null 2>&1 || true
done
wait "$host"
((found)) || { echo "filterhost-dialog-check: the dialog never came up" >&2; exit 1; }
[[ -s $work/out.png ]] || { echo "filterhost-dialog-check: no output written" >&2; exit 1; }
if cmp -s "$picture" "$work/out.png"; then
  echo "filterhost-dialog-check: the output is the input" >&2
  exit 1
fi
echo "filterhost-dialog-check: OK wrote the filtered file"
