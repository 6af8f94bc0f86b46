#!/usr/bin/env bash
# The VIB the build made, taken apart with ar and tar as a host would read it: member order
# and sizes, the descriptor's fields, file list and checksums against the payload, the
# payload's plugin descriptor and binary against the build's; then the packer itself: the
# same bytes from the same inputs whatever their time stamps and the umask, and a refusal
# of the binary linked to the simulated host.
#   vib_test.sh VIB NAME VERSION KORVEL_XML HOST_KORVELCLI SIM_KORVELCLI MAKE_VIB
set -euo pipefail
vib=$1 name=$2 version=$3 plugin_xml=$4 host=$5 sim=$6 make_vib=$7
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

[ "$(basename "$vib")" = "${name}_${version}.vib" ] || fail "file name $(basename "$vib")"
[ "$(ar t "$vib" | tr '\n' ' ')" = "descriptor.xml sig.pkcs7 korvel " ] ||
  fail "members: $(ar t "$vib" | tr '\n' ' ')"
mkdir "$tmp/vib"
(cd "$tmp/vib" && ar x "$vib")
[ ! -s "$tmp/vib/sig.pkcs7" ] || fail "sig.pkcs7 is not empty"
desc=$tmp/vib/descriptor.xml
xmllint --noout "$desc" || fail "descriptor.xml is not well-formed"
x() { xmllint --xpath "$1" "$desc"; }

# The fields a host's installer reads, with the values a community VIB needs.
fields=(
  "string(/vib/@version)=5.0"
  "string(/vib/type)=bootbank"
  "string(/vib/name)=$name"
  "string(/vib/version)=$version"
  "string(/vib/acceptance-level)=community"
  "string(/vib/system-requires/maintenance-mode)=false"
  "string(/vib/live-install-allowed)=true"
  "string(/vib/live-remove-allowed)=true"
  "string(/vib/cimom-restart)=false"
  "string(/vib/stateless-ready)=true"
  "string(/vib/overlay)=false"
  "count(/vib/payloads/payload)=1"
  "string(/vib/payloads/payload/@name)=korvel"
  "string(/vib/payloads/payload/@type)=tgz"
)
for f in "${fields[@]}"; do
  [ "$(x "${f%%=*}")" = "${f#*=}" ] || fail "${f%%=*} is '$(x "${f%%=*}")', not '${f#*=}'"
done
for e in vendor summary description release-date urls relationships software-tags; do
  [ "$(x "count(/vib/$e)")" = 1 ] || fail "no <$e>"
done
[ -n "$(x "string(/vib/vendor)")" ] && [ -n "$(x "string(/vib/summary)")" ] || fail "empty vendor or summary"

payload=$tmp/vib/korvel
[ "$(x "string(/vib/payloads/payload/@size)")" = "$(stat -c %s "$payload")" ] ||
  fail "payload size $(x "string(/vib/payloads/payload/@size)") != $(stat -c %s "$payload")"
sum() { x "string(/vib/payloads/payload/checksum[@checksum-type='$1' and $2])"; }
gunzip -c "$payload" >"$tmp/payload.tar"
[ "$(sum sha-256 'not(@verify-process)')" = "$(sha256sum <"$payload" | cut -d' ' -f1)" ] ||
  fail "sha-256 of the gzip file"
[ "$(sum sha-256 "@verify-process='gunzip'")" = "$(sha256sum <"$tmp/payload.tar" | cut -d' ' -f1)" ] ||
  fail "sha-256 of the tar"
[ "$(sum sha-1 "@verify-process='gunzip'")" = "$(sha1sum <"$tmp/payload.tar" | cut -d' ' -f1)" ] ||
  fail "sha-1 of the tar"
[ "$(x "count(/vib/payloads/payload/checksum)")" = 3 ] || fail "not three checksums"

# A GNU tar, gzip without name or time, root-owned entries all of one time stamp.
[ "$(head -c 4 "$payload" | od -An -tx1 | tr -d ' \n')" = "1f8b0800" ] || fail "gzip header names a file"
[ "$(od -An -j4 -N4 -tu4 "$payload" | tr -d ' ')" = 0 ] || fail "gzip header carries a time"
[ "$(od -An -j257 -N8 -c "$tmp/payload.tar" | tr -d ' ')" = 'ustar\0' ] || fail "not a GNU tar"
listing=$(tar --numeric-owner --full-time -tvf "$tmp/payload.tar")
[ "$(awk '{print $2}' <<<"$listing" | sort -u)" = "0/0" ] || fail "entries not owned by 0/0:"$'\n'"$listing"
[ "$(awk '{print $4, $5}' <<<"$listing" | sort -u | wc -l)" = 1 ] || fail "time stamps differ:"$'\n'"$listing"
# The file list is exactly the payload's files, in order.
files=$(awk '$1 ~ /^-/ {print $6}' <<<"$listing")
listed=$(x "/vib/file-list/file/text()" | tr -s ' ' '\n')
[ "$files" = "$(printf 'opt/vorka/bin/korvelcli\nusr/lib/vmware/esxcli/ext/korvel.xml')" ] ||
  fail "payload files:"$'\n'"$files"
[ "$listed" = "$files" ] || fail "file list"$'\n'"$listed"$'\n'"is not the payload's files"$'\n'"$files"
grep -q '^-rwxr-xr-x .* opt/vorka/bin/korvelcli$' <<<"$listing" || fail "the binary is not mode 0755"

mkdir "$tmp/root"
tar -C "$tmp/root" -xf "$tmp/payload.tar"
cmp "$tmp/root/usr/lib/vmware/esxcli/ext/korvel.xml" "$plugin_xml" || fail "korvel.xml is not the built one"
buildid() { readelf -n "$1" | sed -n 's/.*Build ID: //p'; }
[ -n "$(buildid "$host")" ] && [ "$(buildid "$tmp/root/opt/vorka/bin/korvelcli")" = "$(buildid "$host")" ] ||
  fail "the binary's build id is not the host build's"
! readelf -S "$tmp/root/opt/vorka/bin/korvelcli" | grep -qE '\.(debug_|symtab)' || fail "the binary is not stripped"
needed=$(readelf -d "$tmp/root/opt/vorka/bin/korvelcli" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
grep -qx libvmkmgmt.so <<<"$needed" && ! grep -qx libkorvel-simhost.so <<<"$needed" ||
  fail "the binary needs: $needed"

# The packer: two runs from copies of the inputs with other time stamps and another umask
# give the same bytes; the simulator build is refused and leaves no file.
for run in 1 2; do
  mkdir "$tmp/in$run"
  cp "$host" "$tmp/in$run/korvelcli"
  cp "$plugin_xml" "$tmp/in$run/korvel.xml"
done
touch -d '2001-02-03 04:05:06' "$tmp/in1/korvelcli" "$tmp/in1/korvel.xml"
(umask 022 && SOURCE_DATE_EPOCH=1700000000 "$make_vib" --name "$name" --version "$version" \
  --binary "$tmp/in1/korvelcli" --descriptor "$tmp/in1/korvel.xml" --out "$tmp/out1/a.vib") >/dev/null
(umask 077 && SOURCE_DATE_EPOCH=1700000000 "$make_vib" --name "$name" --version "$version" \
  --binary "$tmp/in2/korvelcli" --descriptor "$tmp/in2/korvel.xml" --out "$tmp/out2/a.vib") >/dev/null
cmp "$tmp/out1/a.vib" "$tmp/out2/a.vib" || fail "two packings of the same inputs differ"
# Every time stamp is the one given, none that of a file or of the run.
(cd "$tmp/out1" && ar x a.vib)
[ "$(xmllint --xpath 'string(/vib/release-date)' "$tmp/out1/descriptor.xml")" = "2023-11-14T22:13:20+00:00" ] ||
  fail "release date $(xmllint --xpath 'string(/vib/release-date)' "$tmp/out1/descriptor.xml")"
times=$(TZ=UTC tar --full-time -tvzf "$tmp/out1/korvel" | awk '{print $4, $5}' | sort -u)
[ "$times" = "2023-11-14 22:13:20" ] || fail "payload time stamps: $times"
SOURCE_DATE_EPOCH=1700000000 "$make_vib" --name "$name" --version "$version" --binary "$sim" \
  --descriptor "$plugin_xml" --out "$tmp/out3/a.vib" 2>"$tmp/refused" >/dev/null &&
  fail "the simulator build was packed"
grep -q 'linked to the simulated host' "$tmp/refused" || fail "refusal says: $(cat "$tmp/refused")"
[ ! -e "$tmp/out3/a.vib" ] || fail "a refused packing left a file"
echo "VIB $vib: $(stat -c %s "$vib") bytes, payload $(stat -c %s "$payload") bytes"
