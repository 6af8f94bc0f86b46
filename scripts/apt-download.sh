# Sourced by the scripts that fetch Debian packages to unpack rather than install
# (scripts/fetch-old-libc.sh, fleet/lab/fetch-servers.sh); the caller defines give_up MESSAGE.
#
#   apt_download APT_DIR "SUITE [SUITE...]" PACKAGE...
#
# downloads the packages into APT_DIR/debs. apt-get works with a sources list and state folders
# of its own under APT_DIR, so the machine's apt configuration and package state are never
# changed; the archive is the first one the machine's own apt sources name.

# The first Debian archive the machine's own sources name (not the security archive, which has
# no release of its own for the suite's packages).
debian_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && sed -n 's/^URIs:[[:space:]]*//p' "$f" | tr ' ' '\n'
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] && sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' "$f"
  done
}

apt_download() {
  local apt=$1 suites=$2 uri keyring=/usr/share/keyrings/debian-archive-keyring.gpg s
  shift 2
  uri=$(debian_mirror | grep -v -e security -e '^$' | head -n 1 || true)
  [ -n "$uri" ] || give_up "no Debian archive in this machine's apt sources"
  [ -e "$keyring" ] || give_up "no $keyring to check the $suites archive with"
  rm -rf "$apt"
  mkdir -p "$apt/etc/apt.conf.d" "$apt/etc/preferences.d" "$apt/etc/sources.list.d" \
    "$apt/etc/trusted.gpg.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/debs"
  for s in $suites; do
    echo "deb [signed-by=$keyring] $uri $s main"
  done >"$apt/etc/sources.list"
  : >"$apt/state/status"
  local opts=(
    -o "Dir::Etc=$apt/etc" -o "Dir::State=$apt/state" -o "Dir::State::status=$apt/state/status"
    -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)"
    -o "APT::Architectures::=amd64" -o "Acquire::Languages=none" -o "Acquire::Retries=2"
  )
  apt-get "${opts[@]}" -qq update >"$apt/update.log" 2>&1 ||
    give_up "apt-get update from $uri $suites failed: $(tail -n 3 "$apt/update.log" | tr '\n' ' ')"
  (cd "$apt/debs" && apt-get "${opts[@]}" -qq download "$@") >"$apt/download.log" 2>&1 ||
    give_up "apt-get download $* ($suites) failed: $(tail -n 3 "$apt/download.log" | tr '\n' ' ')"
}
