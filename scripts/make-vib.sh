#!/usr/bin/env bash
# Packs the host build of korvelcli and its esxcli plugin descriptor into a community VIB:
# an ar archive of descriptor.xml, an empty sig.pkcs7 and one payload, a gzip tar made with
# GNU tar and gzip (archives from other tar writers have failed to install).
#
#   make-vib.sh --name NAME --version VERSION --binary KORVELCLI --descriptor KORVEL_XML --out FILE.vib
#               [--glibc-ceiling 2.17]
#
# The same inputs give the same bytes: every time stamp is SOURCE_DATE_EPOCH when set, else
# the time of the last commit; owners are root, modes and member order are fixed.
set -euo pipefail

die() {
  echo "make-vib: $*" >&2
  exit 1
}

name="" version="" binary="" descriptor="" out="" ceiling=2.17
while [ $# -gt 0 ]; do
  case "$1" in
    --name) name="${2:-}" ;;
    --version) version="${2:-}" ;;
    --binary) binary="${2:-}" ;;
    --descriptor) descriptor="${2:-}" ;;
    --out) out="${2:-}" ;;
    --glibc-ceiling) ceiling="${2:-}" ;;
    *) die "unknown argument '$1'" ;;
  esac
  shift 2 || die "$1 needs a value"
done
[ -n "$name" ] && [ -n "$version" ] && [ -n "$binary" ] && [ -n "$descriptor" ] && [ -n "$out" ] ||
  die "usage: make-vib.sh --name NAME --version VERSION --binary KORVELCLI --descriptor KORVEL_XML --out FILE.vib"
# Both go into XML text and the file name as they are.
[[ "$name" =~ ^[a-z0-9][a-z0-9_-]*$ ]] || die "name '$name': lower-case letters, digits, '-' and '_' only"
[[ "$version" =~ ^[0-9A-Za-z][0-9A-Za-z.]*-[0-9A-Za-z.]+$ ]] || die "version '$version' is not VERSION-RELEASE"
[[ "$ceiling" =~ ^[0-9]+\.[0-9]+$ ]] || die "C library ceiling '$ceiling' is not MAJOR.MINOR"
[ -f "$binary" ] || die "no binary at $binary"
[ -f "$descriptor" ] || die "no plugin descriptor at $descriptor"

# Only the host build goes on a host.
"$(dirname "$0")/check-host-binary.sh" "$binary" "$ceiling" || die "not packed"
xmllint --noout "$descriptor" || die "the plugin descriptor $descriptor is not well-formed XML"

epoch="${SOURCE_DATE_EPOCH:-}"
if [ -z "$epoch" ]; then
  epoch=$(git -C "$(dirname "$0")/.." log -1 --format=%ct 2>/dev/null) ||
    die "no SOURCE_DATE_EPOCH and no git history to take the release date from"
fi
[[ "$epoch" =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH '$epoch' is not a number of seconds"
release_date=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%S+00:00)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
bin_path=opt/vorka/bin/korvelcli
xml_path=usr/lib/vmware/esxcli/ext/korvel.xml
files=("$bin_path" "$xml_path")
# Every folder on the way, then the files, in this order.
entries=(opt opt/vorka opt/vorka/bin "$bin_path" usr usr/lib usr/lib/vmware usr/lib/vmware/esxcli
  usr/lib/vmware/esxcli/ext "$xml_path")
root="$stage/root"
mkdir -p "$root/opt/vorka/bin" "$root/usr/lib/vmware/esxcli/ext"
# Without its symbol table and debug information, which hold nothing a host uses and the
# paths of this build tree; the build id stays and names the build it came from.
strip -o "$root/$bin_path" "$binary"
cp "$descriptor" "$root/$xml_path"
find "$root" -type d -exec chmod 0755 {} +
chmod 0755 "$root/$bin_path"
chmod 0644 "$root/$xml_path"
tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
  -C "$root" -cf "$stage/payload.tar" "${entries[@]}"
payload=korvel # the payload's member name: at most 15 characters, as in any ar archive
gzip -9 -n -c "$stage/payload.tar" >"$stage/$payload"

size=$(stat -c %s "$stage/$payload")
gz_sha256=$(sha256sum "$stage/$payload" | cut -d' ' -f1)
tar_sha256=$(sha256sum "$stage/payload.tar" | cut -d' ' -f1)
tar_sha1=$(sha1sum "$stage/payload.tar" | cut -d' ' -f1)
file_list=""
for f in "${files[@]}"; do
  file_list+="    <file>$f</file>"$'\n'
done

cat >"$stage/descriptor.xml" <<EOF
<vib version="5.0">
  <type>bootbank</type>
  <name>$name</name>
  <version>$version</version>
  <vendor>Vorka</vendor>
  <summary>esxcli korvel: management of Vorka network adapters</summary>
  <description>Adds the korvel namespace to esxcli: FEC mode, link privilege, RSS, VMDQ loopback, VF trust and spoof check, outer VLAN TPID, transceiver module memory, PXQ packages and firmware debug dumps of the ports of the Vorka drivers.</description>
  <release-date>$release_date</release-date>
  <urls/>
  <relationships>
    <depends/>
    <conflicts/>
    <replaces/>
    <provides/>
    <compatibleWith/>
  </relationships>
  <software-tags/>
  <system-requires>
    <maintenance-mode>false</maintenance-mode>
  </system-requires>
  <file-list>
$file_list  </file-list>
  <acceptance-level>community</acceptance-level>
  <live-install-allowed>true</live-install-allowed>
  <live-remove-allowed>true</live-remove-allowed>
  <cimom-restart>false</cimom-restart>
  <stateless-ready>true</stateless-ready>
  <overlay>false</overlay>
  <payloads>
    <payload name="$payload" type="tgz" size="$size">
      <checksum checksum-type="sha-256">$gz_sha256</checksum>
      <checksum checksum-type="sha-256" verify-process="gunzip">$tar_sha256</checksum>
      <checksum checksum-type="sha-1" verify-process="gunzip">$tar_sha1</checksum>
    </payload>
  </payloads>
</vib>
EOF
xmllint --noout "$stage/descriptor.xml" || die "the VIB descriptor is not well-formed XML"
: >"$stage/sig.pkcs7"

# Deterministic members (zero time stamps, owner 0, mode 644), in the order the host reads.
(cd "$stage" && ar rcD vib descriptor.xml sig.pkcs7 "$payload")
mkdir -p "$(dirname "$out")"
mv -f "$stage/vib" "$out"
echo "make-vib: $out"
