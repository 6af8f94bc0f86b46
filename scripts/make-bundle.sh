#!/usr/bin/env bash
# Wraps the VIB made by make-vib.sh into an offline bundle, the one form vSphere Lifecycle
# Manager imports and `esxcli software component apply -d` installs: a zip of
#   index.xml            the vendor, pointing at vendor-index.xml
#   vendor-index.xml     the product, one entry per ESXi release, pointing at metadata.zip
#   metadata.zip         vmware.xml (the bulletin and the record of the VIB: its id,
#                        requirements, relationships, post-install needs and file),
#                        bulletins/<component id>.xml, vendor-index.xml and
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
# The ESXi releases whose userworlds have the C library the binary is built to, as the
# bulletin, the VIB record and the vendor index all name them.
platforms=("7.*" "8.*")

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
# One metadata entry per platform, each naming the same metadata.zip: a depot reader picks
# the entry of the host's release, and an empty version would match none.
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<metaList>'
  for platform in "${platforms[@]}"; do
    echo '  <metadata>'
    echo '    <productId>embeddedEsx</productId>'
    echo "    <version>$platform</version>"
    echo '    <locale></locale>'
    echo '    <patchUrl></patchUrl>'
    echo '    <url>metadata.zip</url>'
    echo '    <channelName>default</channelName>'
    echo '  </metadata>'
  done
  echo '</metaList>'
} >"$bundle/vendor-index.xml"
cp "$bundle/vendor-index.xml" "$meta/vendor-index.xml"

software_platforms() {
  local element=$1 indent=$2
  for platform in "${platforms[@]}"; do
    echo "$indent<$element version=\"$platform\" locale=\"\" productLineID=\"embeddedEsx\"/>"
  done
}

# The bulletin: the component.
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
$(software_platforms softwarePlatform "    ")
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

# The VIB as the depot lists it, from its own descriptor: what it is, what it needs and
# relates to, what installing it takes, and the file with its size and checksum. Live
# install is allowed, so no reboot; hostd reads esxcli extensions at start-up only, and the
# administrator restarts it (the VIB does not).
vib_version=$(xmllint --xpath 'string(/vib/@version)' "$desc")
vib_type=$(field type)
maintenance=$(field system-requires/maintenance-mode)
live_install=$(field live-install-allowed)
[ -n "$vib_version" ] && [ -n "$vib_type" ] && [ -n "$maintenance" ] && [ -n "$live_install" ] ||
  die "$vib: its descriptor lacks the VIB version, type, maintenance mode or live install"
reboot=true
[ "$live_install" = true ] && reboot=false
# A descriptor element's children under another name, one a line; empty, the bare element.
copy_element() {
  local tag=$1 inner
  inner=$(xmllint --xpath "/vib/$2/*" "$desc" 2>/dev/null || true)
  if [ -z "$inner" ]; then
    echo "  <$tag/>"
  else
    echo "  <$tag>"
    echo "$inner" | sed 's/^/    /'
    echo "  </$tag>"
  fi
}
cat >"$stage/vib.xml" <<EOF
<vib>
  <vibVersion>$vib_version</vibVersion>
  <vibID>$vib_id</vibID>
  <name>$name</name>
  <version>$version</version>
  <vendor>$vendor</vendor>
  <vibType>$vib_type</vibType>
  <summary>$summary</summary>
  <systemReqs>
    <maintenanceMode>$maintenance</maintenanceMode>
$(software_platforms swPlatform "    ")
  </systemReqs>
$(copy_element relationships relationships)
  <postInstall>
    <rebootRequired>$reboot</rebootRequired>
    <hostdRestart>false</hostdRestart>
  </postInstall>
$(copy_element softwareTags software-tags)
  <vibFile>
    <sourceUrl></sourceUrl>
    <relativePath>$vib_path</relativePath>
    <packedSize>$vib_size</packedSize>
    <checksum>
      <checksumType>sha-256</checksumType>
      <checksum>$vib_sha256</checksum>
    </checksum>
  </vibFile>
</vib>
EOF

{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<metadataResponse>'
  echo '  <version>3.0</version>'
  echo "  <timestamp>$release_date</timestamp>"
  cat "$stage/bulletin.xml"
  cat "$stage/vib.xml"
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
