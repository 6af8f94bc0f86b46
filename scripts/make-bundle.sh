#!/usr/bin/env bash
# Wraps the VIB made by make-vib.sh into an offline bundle, the one form vSphere Lifecycle
# Manager imports and `esxcli software component apply -d` installs: a zip of
#   index.xml            the vendor, pointing at vendor-index.xml
#   vendor-index.xml     the product, pointing at metadata.zip
#   metadata.zip         vmware.xml, bulletins/<component id>.xml, vendor-index.xml and
#                        vibs/<name>-<sha-1 of the VIB>.xml (the VIB's descriptor with where
#                        the VIB lies in the bundle, its size and checksum)
#   vib20/<name>/<vendor>_bootbank_<name>_<version>.vib   the VIB, byte for byte
#
#   make-bundle.sh --vib FILE.vib --binary KORVELCLI --out FILE.zip [--glibc-ceiling 2.17]
#
# KORVELCLI is the host build the VIB carries: it is checked as make-vib.sh checks it, and
# must be the binary inside the VIB. The bundle depends on the VIB alone: every time stamp is
# the VIB's release date, so the same VIB gives the same bytes.
set -euo pipefail

die() {
  echo "make-bundle: $*" >&2
  exit 1
}

vib="" binary="" out="" ceiling=2.17
while [ $# -gt 0 ]; do
  case "$1" in
    --vib) vib="${2:-}" ;;
    --binary) binary="${2:-}" ;;
    --out) out="${2:-}" ;;
    --glibc-ceiling) ceiling="${2:-}" ;;
    *) die "unknown argument '$1'" ;;
  esac
  shift 2 || die "$1 needs a value"
done
[ -n "$vib" ] && [ -n "$binary" ] && [ -n "$out" ] ||
  die "usage: make-bundle.sh --vib FILE.vib --binary KORVELCLI --out FILE.zip [--glibc-ceiling 2.17]"
[[ "$ceiling" =~ ^[0-9]+\.[0-9]+$ ]] || die "C library ceiling '$ceiling' is not MAJOR.MINOR"
[ -f "$vib" ] || die "no VIB at $vib"
vib=$(realpath "$vib")
"$(dirname "$0")/check-host-binary.sh" "$binary" "$ceiling" || die "not packed"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
(cd "$stage" && ar x "$vib" descriptor.xml korvel) || die "$vib is not a VIB of make-vib.sh"
desc=$stage/descriptor.xml
field() { xmllint --xpath "string(/vib/$1)" "$desc"; }
name=$(field name) version=$(field version) vendor=$(field vendor)
summary=$(field summary) description=$(field description) release_date=$(field release-date)
[ -n "$name" ] && [ -n "$version" ] && [ -n "$vendor" ] && [ -n "$release_date" ] ||
  die "$vib: its descriptor lacks name, version, vendor or release date"
buildid() { readelf -n "$1" | sed -n 's/.*Build ID: //p'; }
tar -xzf "$stage/korvel" -C "$stage" opt/vorka/bin/korvelcli || die "$vib carries no korvelcli"
[ -n "$(buildid "$binary")" ] && [ "$(buildid "$stage/opt/vorka/bin/korvelcli")" = "$(buildid "$binary")" ] ||
  die "$vib does not carry $binary (build ids differ)"
epoch=$(date -u -d "$release_date" +%s) || die "release date '$release_date'"

# Names an administrator sees: the component "VRK-korvelcli" (vendor code and tool), the VIB
# id as the host lists it.
vendor_code=VRK
component=$vendor_code-$name
bulletin_id=${component}_$version
vib_id=${vendor}_bootbank_${name}_$version
vib_path=vib20/$name/$vib_id.vib
vib_size=$(stat -c %s "$vib")
vib_sha256=$(sha256sum "$vib" | cut -d' ' -f1)
vib_sha1=$(sha1sum "$vib" | cut -d' ' -f1)

bundle=$stage/bundle
meta=$stage/metadata
mkdir -p "$bundle/vib20/$name" "$meta/bulletins" "$meta/vibs"
cp "$vib" "$bundle/$vib_path"

cat >"$bundle/index.xml" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<vendorList>
  <vendor>
    <name>$vendor</name>
    <code>$vendor_code</code>
    <indexfile>vendor-index.xml</indexfile>
    <patchUrl></patchUrl>
    <relativePath></relativePath>
    <content>
      <name>VMware ESXi</name>
      <type>http://www.vmware.com/depotmanagement/esx</type>
    </content>
  </vendor>
</vendorList>
EOF
cat >"$bundle/vendor-index.xml" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<metaList>
  <metadata>
    <productId>embeddedEsx</productId>
    <version></version>
    <locale></locale>
    <url>metadata.zip</url>
  </metadata>
</metaList>
EOF
cp "$bundle/vendor-index.xml" "$meta/vendor-index.xml"

# The bulletin: the component. Its platforms are the ESXi releases whose userworlds have the
# C library the binary is built to.
cat >"$stage/bulletin.xml" <<EOF
<bulletin>
  <id>$bulletin_id</id>
  <vendor>$vendor</vendor>
  <summary>$summary</summary>
  <severity>general</severity>
  <category>enhancement</category>
  <urgency>low</urgency>
  <releaseType>extension</releaseType>
  <description>$description</description>
  <kbUrl></kbUrl>
  <contact></contact>
  <componentNameSpec name="$component" uiString="$name"/>
  <componentVersionSpec version="$version" uiString="$version"/>
  <releaseDate>$release_date</releaseDate>
  <platforms>
    <softwarePlatform version="7.*" locale="" productLineID="embeddedEsx"/>
    <softwarePlatform version="8.*" locale="" productLineID="embeddedEsx"/>
  </platforms>
  <vibList>
    <vibID>$vib_id</vibID>
  </vibList>
</bulletin>
EOF
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  cat "$stage/bulletin.xml"
} >"$meta/bulletins/$bulletin_id.xml"

# The VIB's own descriptor, and where the VIB is, how big and its checksum.
vib_meta=$meta/vibs/$name-$vib_sha1.xml
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  sed '$d' "$desc"
  echo "  <relative-path>$vib_path</relative-path>"
  echo "  <packed-size>$vib_size</packed-size>"
  echo "  <checksum checksum-type=\"sha-256\">$vib_sha256</checksum>"
  echo '</vib>'
} >"$vib_meta"
[ "$(tail -n 1 "$desc")" = '</vib>' ] || die "$vib: its descriptor does not end with </vib>"

{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<metadataResponse>'
  echo '  <version>3.0</version>'
  echo "  <timestamp>$release_date</timestamp>"
  cat "$stage/bulletin.xml"
  echo '</metadataResponse>'
} >"$meta/vmware.xml"
for f in "$bundle/index.xml" "$bundle/vendor-index.xml" "$meta"/*.xml "$meta"/*/*.xml; do
  xmllint --noout "$f" || die "$(basename "$f") is not well-formed XML"
done

# Zips without extra fields or folder entries, every entry of the one time stamp (read in
# UTC), in a fixed order. A zip entry keeps even seconds only and zip rounds an odd second up,
# which at second 59 would be the next minute: the release date's even second below is taken.
pack() {
  local dir=$1 zipfile=$2
  shift 2
  find "$dir" -exec touch -h -d "@$((epoch - epoch % 2))" {} +
  find "$dir" -type f -exec chmod 0644 {} +
  (cd "$dir" && TZ=UTC zip -X -D -9 -q "$zipfile" "$@")
}
pack "$meta" "$bundle/metadata.zip" vmware.xml vendor-index.xml "bulletins/$bulletin_id.xml" \
  "vibs/$(basename "$vib_meta")"
pack "$bundle" "$stage/bundle.zip" index.xml vendor-index.xml metadata.zip "$vib_path"
mkdir -p "$(dirname "$out")"
mv -f "$stage/bundle.zip" "$out"
echo "make-bundle: $out (component $component $version)"
