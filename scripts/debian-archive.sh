# Sourced: archive_uri prints the Debian archive that this machine's own apt sources name (not its
# security archive): deb lines of sources.list, URIs of deb822 .sources files.
archive_uri() {
  local files=() uri
  [[ -f /etc/apt/sources.list ]] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && files+=("$f")
  done
  for f in "${files[@]}"; do
    if [[ $f == *.sources ]]; then
      uri=$(awk '/^[[:space:]]*#/ { next }
        /^Types:/ { deb = / deb( |$)/ || /:[[:space:]]*deb$/ }
        deb && /^URIs:/ { for (i = 2; i <= NF; ++i) print $i }' "$f")
    else
      uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; ++i) if ($i !~ /^\[/) { print $i; break } }' "$f")
    fi
    while IFS= read -r u; do
      [[ -n $u && $u != *security* ]] && {
        echo "${u%/}"
        return 0
      }
    done <<<"$uri"
  done
  return 1
}
