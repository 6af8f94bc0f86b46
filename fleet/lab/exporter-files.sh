# Sourced by monitor.sh and bench-monitor.sh once the lab is up (common.sh and lab.env read):
# exporter_files OUT writes OUT/targets.json from the lab's inventory (through
# ansible-inventory and inventory_targets.py, as an operator would), OUT/known_hosts with every
# host's key under its name (the exporter dials the address and checks the key as the name's),
# and OUT/exporter.yml.
exporter_files() {
  local out=$1 i name
  ansible-inventory -i "$lab/inventory.ini" --list >"$out/inventory.json"
  /usr/bin/python3 "$repo/fleet/exporter/inventory_targets.py" --from-json "$out/inventory.json" \
    "$out/targets.json" >/dev/null
  for i in $(seq 1 "$hosts"); do
    name=$(host_name "$i")
    echo "$name $(cut -d' ' -f1,2 "$lab/hosts/$name/ssh_host_ed25519_key.pub")"
  done >"$out/known_hosts"
  cat >"$out/exporter.yml" <<CFG
targets_files:
  - $out/targets.json
ssh:
  user: root
  identity_file: $lab/controller/id_ed25519
  known_hosts_file: $out/known_hosts
  connect_timeout: 5
  control_persist: ${KORVEL_CONTROL_PERSIST:-30}
command_timeout: 20
CFG
  /usr/bin/python3 "$repo/fleet/exporter/korvel_exporter.py" --config "$out/exporter.yml" --check-config >/dev/null
}
