#!/usr/bin/env bash
# The offline bundle the build made, unpacked as a host's depot reader would: the chain from
# index.xml to vendor-index.xml to metadata.zip, the bulletin (the component) in vmware.xml
# and bulletins/, its VIB id against the VIB metadata in vibs/, that metadata against the
# VIB's own descriptor and the VIB file in vib20/ (path, size, checksum), and that VIB byte for
# byte the standalone one. Then the packer: the same bytes from the same VIB whatever the
# umask and the time, and its refusals.
#   bundle_test.sh BUNDLE VIB NAME VERSION HOST_KORVELCLI SIM_KORVELCLI MAKE_BUNDLE MAKE_VIB KORVEL_XML
set -euo pipefail
bundle=$1 vib=$2 name=$3 version=$4 host=$5 sim=$6 make_bundle=$7 make_vib=$8 plugin_xml=$9
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ "$(dirname "$bundle")" = "$(dirname "$vib")" ] || fail "the bundle is not beside the VIB"

mkdir "$tmp/b" "$tmp/m"
unzip -q "$bundle" -d "$tmp/b"
vib_id=Vorka_bootbank_${name}_$version
vib_path=vib20/$name/$vib_id.vib
entries=$(unzip -Z1 "$bundle" | tr '\n' ' ')
[ "$entries" = "index.xml vendor-index.xml metadata.zip $vib_path " ] || fail "bundle entries: $entries"
x() { xmllint --xpath "$1" "$2"; }

# index.xml -> vendor-index.xml -> metadata.zip
b=$tmp/b
[ "$(x 'count(/vendorList/vendor)' "$b/index.xml")" = 1 ] || fail "index.xml: not one vendor"
[ "$(x 'string(/vendorList/vendor/name)' "$b/index.xml")" = Vorka ] || fail "index.xml: vendor name"
code=$(x 'string(/vendorList/vendor/code)' "$b/index.xml")
[ "$(x 'string(/vendorList/vendor/indexfile)' "$b/index.xml")" = vendor-index.xml ] || fail "index.xml: index file"
[ "$(x 'string(/vendorList/vendor/content/type)' "$b/index.xml")" = http://www.vmware.com/depotmanagement/esx ] ||
  fail "index.xml: content type"
# One metadata entry per platform of the bulletin (checked below), each complete.
vi=$b/vendor-index.xml
entries_n=$(x 'count(/metaList/metadata)' "$vi")
[ "$entries_n" -ge 1 ] || fail "vendor-index.xml: no metadata"
for i in $(seq 1 "$entries_n"); do
  e="/metaList/metadata[$i]"
  [ "$(x "string($e/url)" "$vi")" = metadata.zip ] || fail "vendor-index.xml entry $i: url"
  [ "$(x "string($e/productId)" "$vi")" = embeddedEsx ] || fail "vendor-index.xml entry $i: product"
  [ -n "$(x "string($e/version)" "$vi")" ] || fail "vendor-index.xml entry $i: no version"
  [ "$(x "string($e/channelName)" "$vi")" = default ] || fail "vendor-index.xml entry $i: channel"
  for f in locale patchUrl; do
    [ "$(x "count($e/$f)" "$vi")" = 1 ] && [ -z "$(x "string($e/$f)" "$vi")" ] ||
      fail "vendor-index.xml entry $i: <$f> is not one empty element"
  done
done

unzip -q "$b/metadata.zip" -d "$tmp/m"
m=$tmp/m
cmp -s "$m/vendor-index.xml" "$b/vendor-index.xml" || fail "metadata.zip's vendor-index.xml differs from the bundle's"
component=$code-$name
bulletin_id=${component}_$version
[ "$code" = VRK ] || fail "vendor code $code"
vib_sha1=$(sha1sum "$vib" | cut -d' ' -f1)
meta_entries=$(unzip -Z1 "$b/metadata.zip" | tr '\n' ' ')
[ "$meta_entries" = "vmware.xml vendor-index.xml bulletins/$bulletin_id.xml vibs/$name-$vib_sha1.xml " ] ||
  fail "metadata.zip entries: $meta_entries"

# The bulletin, as a file and inside vmware.xml: the same element.
bulletin=$m/bulletins/$bulletin_id.xml
[ "$(x '/metadataResponse/bulletin' "$m/vmware.xml")" = "$(x '/bulletin' "$bulletin")" ] ||
  fail "vmware.xml's bulletin differs from bulletins/$bulletin_id.xml"
[ "$(x 'count(/metadataResponse/bulletin)' "$m/vmware.xml")" = 1 ] || fail "vmware.xml: not one bulletin"
checks=(
  "string(/bulletin/id)|$bulletin_id"
  "string(/bulletin/vendor)|Vorka"
  "string(/bulletin/componentNameSpec/@name)|$component"
  "string(/bulletin/componentNameSpec/@uiString)|$name"
  "string(/bulletin/componentVersionSpec/@version)|$version"
  "string(/bulletin/componentVersionSpec/@uiString)|$version"
  "count(/bulletin/vibList/vibID)|1"
  "string(/bulletin/vibList/vibID)|$vib_id"
  "count(/bulletin/platforms/softwarePlatform[@productLineID='embeddedEsx' and @locale=''])|2"
  "string(/bulletin/platforms/softwarePlatform[2]/@version)|8.*"
  # The component's specs come right before the release date.
  "name(/bulletin/releaseDate/preceding-sibling::*[1])|componentVersionSpec"
  "name(/bulletin/releaseDate/preceding-sibling::*[2])|componentNameSpec"
)
for c in "${checks[@]}"; do
  [ "$(x "${c%%|*}" "$bulletin")" = "${c#*|}" ] || fail "bulletin ${c%%|*} is '$(x "${c%%|*}" "$bulletin")', not '${c#*|}'"
done
for e in summary severity category urgency releaseType description kbUrl contact releaseDate; do
  [ "$(x "count(/bulletin/$e)" "$bulletin")" = 1 ] || fail "bulletin has no <$e>"
done

mkdir "$tmp/v"
(cd "$tmp/v" && ar x "$vib" descriptor.xml)
desc=$tmp/v/descriptor.xml

# The platforms: the bulletin's, in order, are the vendor index's versions and the VIB
# record's software platforms.
platforms() { x "$1" "$2" | tr ' ' '\n' | sed -n 's/^version="\(.*\)"$/\1/p' | tr '\n' ' '; }
bulletin_platforms=$(platforms '/bulletin/platforms/softwarePlatform/@version' "$bulletin")
[ "$(x '/metaList/metadata/version/text()' "$vi" | tr '\n' ' ')" = "$bulletin_platforms" ] ||
  fail "vendor-index.xml versions differ from the bulletin's platforms [$bulletin_platforms]"

# vmware.xml's record of the VIB, every field against the VIB itself.
r=/metadataResponse/vib
[ "$(x "count($r)" "$m/vmware.xml")" = 1 ] || fail "vmware.xml: not one <vib>"
x "$r" "$m/vmware.xml" >"$tmp/vib-record.xml"
rec=$tmp/vib-record.xml
[ "$(platforms '/vib/systemReqs/swPlatform/@version' "$rec")" = "$bulletin_platforms" ] ||
  fail "vmware.xml: the VIB's platforms differ from the bulletin's"
[ "$(x "count(/vib/systemReqs/swPlatform[@productLineID='embeddedEsx' and @locale=''])" "$rec")" = 2 ] ||
  fail "vmware.xml: swPlatform product line or locale"
live=$(x 'string(/vib/live-install-allowed)' "$desc")
reboot=true
[ "$live" = true ] && reboot=false
record_checks=(
  "string(/vib/vibVersion)|$(x 'string(/vib/@version)' "$desc")"
  "string(/vib/vibID)|$vib_id"
  "string(/vib/name)|$(x 'string(/vib/name)' "$desc")"
  "string(/vib/version)|$(x 'string(/vib/version)' "$desc")"
  "string(/vib/vendor)|$(x 'string(/vib/vendor)' "$desc")"
  "string(/vib/vibType)|$(x 'string(/vib/type)' "$desc")"
  "string(/vib/summary)|$(x 'string(/vib/summary)' "$desc")"
  "string(/vib/systemReqs/maintenanceMode)|$(x 'string(/vib/system-requires/maintenance-mode)' "$desc")"
  "string(/vib/postInstall/rebootRequired)|$reboot"
  "count(/vib/postInstall/hostdRestart)|1"
  "count(/vib/relationships/*)|$(x 'count(/vib/relationships/*)' "$desc")"
  "count(/vib/softwareTags/*)|$(x 'count(/vib/software-tags/*)' "$desc")"
  "count(/vib/vibFile/sourceUrl)|1"
  "string(/vib/vibFile/relativePath)|$vib_path"
  "string(/vib/vibFile/packedSize)|$(stat -c %s "$b/$vib_path")"
  "string(/vib/vibFile/checksum/checksumType)|sha-256"
  "string(/vib/vibFile/checksum/checksum)|$(sha256sum <"$b/$vib_path" | cut -d' ' -f1)"
)
for c in "${record_checks[@]}"; do
  [ "$(x "${c%%|*}" "$rec")" = "${c#*|}" ] || fail "vmware.xml VIB record ${c%%|*} is '$(x "${c%%|*}" "$rec")', not '${c#*|}'"
done
for rel in $(x 'count(/vib/relationships/*)' "$desc" | xargs seq 1 2>/dev/null); do
  [ "$(x "name(/vib/relationships/*[$rel])" "$rec")" = "$(x "name(/vib/relationships/*[$rel])" "$desc")" ] ||
    fail "vmware.xml: relationship $rel differs from the VIB's"
done

# The VIB metadata: the VIB's own descriptor, plus where it lies, its size and checksum.
vmeta=$m/vibs/$name-$vib_sha1.xml
for f in name version vendor release-date summary payloads/payload/@size "payloads/payload/checksum[1]"; do
  [ "$(x "string(/vib/$f)" "$vmeta")" = "$(x "string(/vib/$f)" "$desc")" ] || fail "VIB metadata $f differs from the VIB's descriptor"
done
[ "$(x 'string(/vib/vendor)' "$vmeta")_bootbank_$(x 'string(/vib/name)' "$vmeta")_$(x 'string(/vib/version)' "$vmeta")" = "$vib_id" ] ||
  fail "the VIB metadata's vendor, name and version do not make the bulletin's VIB id"
[ "$(x 'string(/bulletin/releaseDate)' "$bulletin")" = "$(x 'string(/vib/release-date)' "$desc")" ] ||
  fail "bulletin and VIB release dates differ"
[ "$(x 'string(/vib/relative-path)' "$vmeta")" = "$vib_path" ] || fail "relative path $(x 'string(/vib/relative-path)' "$vmeta")"
[ "$(x 'string(/vib/packed-size)' "$vmeta")" = "$(stat -c %s "$b/$vib_path")" ] || fail "packed size"
[ "$(x "string(/vib/checksum[@checksum-type='sha-256'])" "$vmeta")" = "$(sha256sum <"$b/$vib_path" | cut -d' ' -f1)" ] ||
  fail "sha-256 of the VIB"
cmp "$b/$vib_path" "$vib" || fail "the VIB in the bundle is not the standalone VIB"

# Every entry of both zips of the VIB's release date, no extra fields.
stamp=$(TZ=UTC date -u -d "$(x 'string(/vib/release-date)' "$desc")" '+%Y%m%d.%H%M')
for z in "$bundle" "$b/metadata.zip"; do
  times=$(TZ=UTC zipinfo -T "$z" | awk 'NF >= 8 && $1 ~ /^-/ {print substr($7, 1, 13)}' | sort -u)
  [ "$times" = "$stamp" ] || fail "$(basename "$z") time stamps [$times], not [$stamp]"
done

# The packer: the same VIB gives the same bytes, at another time and umask.
mkdir "$tmp/in"
cp "$vib" "$tmp/in/a.vib"
touch -d '2001-02-03 04:05:06' "$tmp/in/a.vib"
(umask 077 && "$make_bundle" --vib "$tmp/in/a.vib" --binary "$host" --out "$tmp/out1/a.zip") >/dev/null
sleep 1
(umask 022 && TZ=Asia/Tokyo "$make_bundle" --vib "$tmp/in/a.vib" --binary "$host" --out "$tmp/out2/a.zip") >/dev/null
cmp "$tmp/out1/a.zip" "$tmp/out2/a.zip" || fail "two packings of the same VIB differ"
cmp "$tmp/out1/a.zip" "$bundle" || fail "a packing of the same VIB differs from the build's"

# Refusals, each leaving no file: the simulator build, a host build above the C library
# ceiling, and a binary that is not the one inside the VIB.
refused() {
  local why=$1
  shift
  "$make_bundle" "$@" --out "$tmp/no/a.zip" 2>"$tmp/refused" >/dev/null && fail "packed: $*"
  grep -q "$why" "$tmp/refused" || fail "the refusal of $* says: $(cat "$tmp/refused")"
  [ ! -e "$tmp/no/a.zip" ] || fail "a refused packing left a file"
}
refused 'linked to the simulated host' --vib "$vib" --binary "$sim"
# A ceiling one below the newest version the host build needs.
top=$(objdump -T "$host" | grep -o 'GLIBC_2\.[0-9]*' | sort -uV | tail -n 1)
below=2.$((${top#GLIBC_2.} - 1))
refused "needs $top of the C library, above the GLIBC_$below" --vib "$vib" --binary "$host" --glibc-ceiling "$below"
# The host build with another build id (the note's header, then 20 other bytes), packed.
printf '\004\000\000\000\024\000\000\000\003\000\000\000GNU\000%s' 'another-build-id-20b' >"$tmp/note"
objcopy --update-section .note.gnu.build-id="$tmp/note" "$host" "$tmp/other"
[ "$(readelf -n "$tmp/other" | sed -n 's/.*Build ID: //p')" = "$(printf 'another-build-id-20b' | od -An -tx1 | tr -d ' \n')" ] ||
  fail "could not give the copy another build id"
SOURCE_DATE_EPOCH=1700000000 "$make_vib" --name "$name" --version "$version" --binary "$tmp/other" \
  --descriptor "$plugin_xml" --out "$tmp/other.vib" >/dev/null
refused 'does not carry' --vib "$tmp/other.vib" --binary "$host"
echo "bundle $bundle: $(stat -c %s "$bundle") bytes, component $component $version, VIB $vib_id"
