#!/usr/bin/python3
"""A Prometheus exporter for the optics and ports of many ESXi hosts, probed over SSH.

ESXi runs no exporter of ours, so this one runs beside Prometheus and reaches each host the
way the fleet playbook does: one SSH session that runs three esxcli commands, each between
marker lines. Prometheus asks for one host at a time, as with the SNMP and blackbox
exporters:

    GET /probe?target=NAME   the host's readings, in the Prometheus text format
    GET /metrics             the exporter's own: probes by outcome, their durations, SSH
                             sessions open, its process's CPU and memory
    GET /                    the configured targets, with links

Only configured targets are ever contacted (403 for any other name). The host name is
matched exactly and handed to ssh in an argument vector, after "--", never to a shell.

    korvel_exporter.py --config FILE [--listen 127.0.0.1:9847] [--check-config]

The configuration (YAML):

    targets:                      # names ssh can reach, or a name and the address to dial
      - esx01.example.com
      - {name: esx02, address: 192.0.2.12}
    targets_files:                # Prometheus file_sd files (JSON or YAML), read again when
      - /etc/prometheus/korvel-targets.yml   # they change; label __korvel_address: address
    ssh:
      user: root
      identity_file: /etc/korvel-exporter/id_ed25519
      port: 22
      known_hosts_file: /etc/korvel-exporter/known_hosts
      connect_timeout: 10         # seconds
      control_persist: 360        # seconds an idle shared connection stays; 0: no sharing
    command_timeout: 120          # seconds for the three commands of one probe

Runs with Debian's own Python 3.11 and its python3-prometheus-client and python3-yaml only.
"""
import argparse
import decimal
import html
import json
import os
import re
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import yaml
from prometheus_client import (
    CollectorRegistry,
    Counter,
    Gauge,
    Histogram,
    PlatformCollector,
    ProcessCollector,
    generate_latest,
)
from prometheus_client.core import GaugeMetricFamily

# The reader of a host's output, shared with the fleet playbook's filter plugin.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "lib"))
import korvel_read  # noqa: E402

CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8"
DEFAULT_LISTEN = "127.0.0.1:9847"
# What one probe may read from a host's session; more is a host flooding us.
MAX_OUTPUT = korvel_read.MAX_OUTPUT
# What is kept of the session's standard error, for the log.
MAX_STDERR = 64 * 1024
# Prometheus's own time limit is cut by this much, so that the answer still reaches it.
SCRAPE_TIMEOUT_MARGIN = 0.5

# The three commands, each between marker lines, as the playbook runs them; esxcli's messages
# go with its document, so that the reader can say why a command failed (no plugin, ...).
COMMANDS = (
    ("diag", "esxcli --formatter=xml korvel module diag list"),
    ("lane", "esxcli --formatter=xml korvel module lane list"),
    ("port", "esxcli --formatter=xml korvel port list"),
)
REMOTE_COMMAND = "; ".join(
    "echo '@@korvel %s begin'; %s 2>&1; echo \"@@korvel %s end $?\"" % (name, command, name)
    for name, command in COMMANDS
)

HEALTH_STATES = ("OK", "WARNING", "ALARM", "NOT MONITORED", "NO MODULE", "ERROR")

# A target name as ssh and Prometheus take it: a host name, an IPv4 address or a bracketed
# IPv6 one; nothing that ssh could read as an option or a shell as a word break.
_NAME = re.compile(r"^(?:[A-Za-z0-9_](?:[A-Za-z0-9_.-]{0,252})|\[[0-9A-Fa-f:.]{2,45}\])$")


class ConfigError(Exception):
    """What is wrong with a configuration or targets file: "FILE:LINE: what"."""


def _where(path, node):
    return "%s:%d" % (path, node.start_mark.line + 1)


def _compose(path):
    """The YAML (or JSON) node tree of a file, or ConfigError saying where it is broken."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ConfigError("%s: cannot read it: %s" % (path, e.strerror or e))
    except UnicodeDecodeError as e:
        raise ConfigError("%s: not UTF-8 text (%s)" % (path, e.reason))
    try:
        return yaml.compose(text, Loader=yaml.SafeLoader)
    except yaml.MarkedYAMLError as e:
        mark = e.problem_mark or e.context_mark
        line = mark.line + 1 if mark is not None else 1
        raise ConfigError("%s:%d: not valid YAML: %s" % (path, line, e.problem or e.context))
    except yaml.YAMLError as e:
        raise ConfigError("%s: not valid YAML: %s" % (path, e))


def _scalar(path, node, what):
    if not isinstance(node, yaml.ScalarNode):
        raise ConfigError("%s: %s must be a single value" % (_where(path, node), what))
    # The value as YAML types it (int, float, bool, str), by a loader of its own.
    return yaml.SafeLoader("").construct_object(node)


def _text(path, node, what):
    value = _scalar(path, node, what)
    if not isinstance(value, str) or not value:
        raise ConfigError("%s: %s must be a non-empty text" % (_where(path, node), what))
    return value


def _number(path, node, what, minimum, integer=False):
    value = _scalar(path, node, what)
    if isinstance(value, bool) or not isinstance(value, (int, float)) or (
        integer and not isinstance(value, int)
    ):
        raise ConfigError(
            "%s: %s must be %s" % (_where(path, node), what, "a whole number" if integer else "a number")
        )
    if value < minimum:
        raise ConfigError("%s: %s must be at least %s" % (_where(path, node), what, minimum))
    return value


def _mapping(path, node, what, known):
    """A mapping's {key: (key node, value node)}; an unknown or doubled key is refused."""
    if not isinstance(node, yaml.MappingNode):
        raise ConfigError("%s: %s must be a mapping" % (_where(path, node), what))
    out = {}
    for key_node, value_node in node.value:
        key = _scalar(path, key_node, "a key of %s" % what)
        if key not in known:
            raise ConfigError(
                "%s: unknown key %r in %s (known: %s)"
                % (_where(path, key_node), key, what, ", ".join(sorted(known)))
            )
        if key in out:
            raise ConfigError("%s: %s has the key %r twice" % (_where(path, key_node), what, key))
        out[key] = (key_node, value_node)
    return out


def _sequence(path, node, what):
    if not isinstance(node, yaml.SequenceNode):
        raise ConfigError("%s: %s must be a list" % (_where(path, node), what))
    return node.value


def _target_name(path, node, what):
    name = _text(path, node, what)
    if not _NAME.match(name):
        raise ConfigError(
            "%s: %r is no host name or address (letters, digits, '.', '-', '_'; not starting "
            "with '-')" % (_where(path, node), name)
        )
    return name


class Target:
    __slots__ = ("name", "address", "source")

    def __init__(self, name, address, source):
        self.name = name
        self.address = address  # None: ssh resolves the name itself
        self.source = source  # "FILE:LINE", for the messages


def _add_target(targets, target):
    old = targets.get(target.name)
    if old is not None and old.address != target.address:
        raise ConfigError(
            "%s: target %s is already configured at %s with another address"
            % (target.source, target.name, old.source)
        )
    targets.setdefault(target.name, target)


def read_targets_file(path):
    """The targets of a Prometheus file_sd file: [{targets: [...], labels: {...}}, ...]."""
    root = _compose(path)
    targets = {}
    if root is None:
        return targets
    for group in _sequence(path, root, "a targets file"):
        keys = _mapping(path, group, "a target group", {"targets", "labels"})
        address = None
        if "labels" in keys:
            labels = keys["labels"][1]
            if not isinstance(labels, yaml.MappingNode):
                raise ConfigError("%s: labels must be a mapping" % _where(path, labels))
            for key_node, value_node in labels.value:
                if _scalar(path, key_node, "a label name") == "__korvel_address":
                    address = _target_name(path, value_node, "__korvel_address")
        if "targets" not in keys:
            raise ConfigError("%s: a target group without targets" % _where(path, group))
        names = _sequence(path, keys["targets"][1], "targets")
        if address is not None and len(names) != 1:
            raise ConfigError(
                "%s: __korvel_address belongs to a group of one target"
                % _where(path, keys["labels"][0])
            )
        for node in names:
            _add_target(targets, Target(_target_name(path, node, "a target"), address, _where(path, node)))
    return targets


class SshSettings:
    def __init__(self):
        self.user = None
        self.identity_file = None
        self.port = None
        self.known_hosts_file = None
        self.connect_timeout = 10
        self.control_persist = 360


class Config:
    def __init__(self, path):
        self.path = path
        self.static_targets = {}
        self.targets_files = []
        self.ssh = SshSettings()
        self.command_timeout = 120.0


def load_config(path):
    """The configuration, or ConfigError naming the file, the line and what is wrong."""
    root = _compose(path)
    if root is None:
        raise ConfigError("%s:1: the configuration is empty" % path)
    config = Config(path)
    keys = _mapping(path, root, "the configuration", {"targets", "targets_files", "ssh", "command_timeout"})
    if "targets" not in keys and "targets_files" not in keys:
        raise ConfigError("%s:1: give targets, targets_files or both" % path)
    base = os.path.dirname(os.path.abspath(path))
    if "targets" in keys:
        for node in _sequence(path, keys["targets"][1], "targets"):
            if isinstance(node, yaml.MappingNode):
                entry = _mapping(path, node, "a target", {"name", "address"})
                if "name" not in entry:
                    raise ConfigError("%s: a target without a name" % _where(path, node))
                name = _target_name(path, entry["name"][1], "name")
                address = _target_name(path, entry["address"][1], "address") if "address" in entry else None
            else:
                name, address = _target_name(path, node, "a target"), None
            _add_target(config.static_targets, Target(name, address, _where(path, node)))
    if "targets_files" in keys:
        for node in _sequence(path, keys["targets_files"][1], "targets_files"):
            config.targets_files.append(os.path.join(base, _text(path, node, "a targets file")))
    if "ssh" in keys:
        ssh = _mapping(
            path, keys["ssh"][1], "ssh",
            {"user", "identity_file", "port", "known_hosts_file", "connect_timeout", "control_persist"},
        )
        s = config.ssh
        if "user" in ssh:
            s.user = _text(path, ssh["user"][1], "ssh.user")
            if s.user.startswith("-") or not re.match(r"^[A-Za-z0-9_.@-]+$", s.user):
                raise ConfigError("%s: ssh.user %r is no user name" % (_where(path, ssh["user"][1]), s.user))
        for key in ("identity_file", "known_hosts_file"):
            if key in ssh:
                setattr(s, key, os.path.join(base, _text(path, ssh[key][1], "ssh." + key)))
        if "port" in ssh:
            s.port = _number(path, ssh["port"][1], "ssh.port", 1, integer=True)
            if s.port > 65535:
                raise ConfigError("%s: ssh.port must be at most 65535" % _where(path, ssh["port"][1]))
        if "connect_timeout" in ssh:
            s.connect_timeout = _number(path, ssh["connect_timeout"][1], "ssh.connect_timeout", 1, integer=True)
        if "control_persist" in ssh:
            s.control_persist = _number(path, ssh["control_persist"][1], "ssh.control_persist", 0, integer=True)
    if "command_timeout" in keys:
        config.command_timeout = float(_number(path, keys["command_timeout"][1], "command_timeout", 1))
    for f in config.targets_files:
        read_targets_file(f)  # refused now rather than at the first probe
    return config


class TargetList:
    """The configured targets: the static ones and those of the targets files, each file read
    again when it changes. A file that turns bad keeps its last good targets (and is logged)."""

    def __init__(self, config, log):
        self._config = config
        self._log = log
        self._lock = threading.Lock()
        self._files = {}  # path: (stat key, targets)

    @staticmethod
    def _stat_key(path):
        try:
            st = os.stat(path)
        except OSError:
            return None
        return (st.st_ino, st.st_size, st.st_mtime_ns)

    def current(self):
        with self._lock:
            targets = dict(self._config.static_targets)
            for path in self._config.targets_files:
                key = self._stat_key(path)
                known = self._files.get(path)
                if known is None or known[0] != key:
                    try:
                        found = read_targets_file(path)
                    except ConfigError as e:
                        self._log("targets file not used: %s" % e)
                        found = known[1] if known else {}
                    self._files[path] = (key, found)
                for name, target in self._files[path][1].items():
                    targets.setdefault(name, target)
            return targets


class ProbeResult:
    def __init__(self):
        self.text = b""
        self.success = False
        self.timed_out = False
        self.reason = ""


class Prober:
    """Runs the SSH sessions: one per probe, sharing one connection per host, at most one at a
    time per host (a second probe of a host shares the running one's result)."""

    def __init__(self, config, metrics, log):
        self.config = config
        self.metrics = metrics
        self.log = log
        self._lock = threading.Lock()
        self._in_flight = {}  # name: (event, [ProbeResult])
        # Control sockets of the shared connections, in a folder only we can enter.
        self.control_dir = tempfile.mkdtemp(prefix="korvel-exporter-")
        os.chmod(self.control_dir, 0o700)

    def ssh_argv(self, target, timeout):
        s = self.config.ssh
        argv = [
            "ssh", "-T", "-n",
            "-o", "BatchMode=yes",
            "-o", "StrictHostKeyChecking=yes",
            "-o", "ConnectTimeout=%d" % min(s.connect_timeout, max(1, int(timeout))),
            "-o", "ServerAliveInterval=10",
            "-o", "LogLevel=ERROR",
        ]
        if s.known_hosts_file:
            argv += ["-o", "UserKnownHostsFile=" + s.known_hosts_file, "-o", "GlobalKnownHostsFile=/dev/null"]
        if s.identity_file:
            argv += ["-o", "IdentitiesOnly=yes", "-i", s.identity_file]
        if s.user:
            argv += ["-l", s.user]
        if s.port:
            argv += ["-p", str(s.port)]
        if s.control_persist > 0:
            argv += [
                "-o", "ControlMaster=auto",
                "-o", "ControlPath=%s/%%C" % self.control_dir,
                "-o", "ControlPersist=%d" % s.control_persist,
            ]
        else:
            argv += ["-o", "ControlMaster=no", "-o", "ControlPath=none"]
        host = target.name
        if target.address is not None:
            argv += ["-o", "HostKeyAlias=" + target.name]
            host = target.address
        # Prometheus writes an IPv6 address in brackets, ssh takes it bare.
        if host.startswith("["):
            host = host[1:-1]
        return argv + ["--", host, REMOTE_COMMAND]

    def probe(self, target, timeout):
        """The result of a probe of `target` within `timeout` seconds, shared with any probe of
        the same target already running."""
        with self._lock:
            flight = self._in_flight.get(target.name)
            leader = flight is None
            if leader:
                flight = (threading.Event(), [])
                self._in_flight[target.name] = flight
        event, box = flight
        if not leader:
            started = time.monotonic()
            if event.wait(timeout) and box:
                return box[0]
            result = ProbeResult()
            result.timed_out = True
            result.reason = "timed out waiting for the probe of %s already running" % target.name
            result.text = render(result, None, time.monotonic() - started)
            self.metrics.probes.labels(outcome="timeout").inc()
            return result
        try:
            result = self._run(target, timeout)
            box.append(result)
            return result
        finally:
            with self._lock:
                del self._in_flight[target.name]
            event.set()

    def _run(self, target, timeout):
        started = time.monotonic()
        deadline = started + timeout
        result = ProbeResult()
        out, err, status, why = self._session(self.ssh_argv(target, timeout), started, deadline)
        duration = time.monotonic() - started
        reading = None
        if why is not None:
            result.reason = why
            result.timed_out = why.startswith("timed out")
        else:
            reading = read_output(out)
            result.success = status == 0 and all(
                s.status == 0 and s.problem is None for s in reading.values()
            ) and len(reading) == len(COMMANDS)
            if not result.success:
                result.reason = failure_reason(status, reading, err)
        result.text = render(result, reading, duration)
        outcome = "success" if result.success else "timeout" if result.timed_out else "failure"
        self.metrics.probes.labels(outcome=outcome).inc()
        self.metrics.duration.observe(duration)
        if not result.success:
            self.log("probe of %s failed after %.2f s: %s" % (target.name, duration, result.reason))
        return result

    def _session(self, argv, started, deadline):
        """(stdout, stderr, exit status, None) of one ssh session, or (..., reason) when it was
        given up: too slow or too much output. Its process group is killed and reaped then."""
        try:
            proc = subprocess.Popen(
                argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                start_new_session=True, close_fds=True,
            )
        except OSError as e:
            return b"", b"", None, "cannot run ssh: %s" % e
        self.metrics.sessions.inc()
        out, err = bytearray(), bytearray()
        why = None
        sel = selectors.DefaultSelector()
        try:
            sel.register(proc.stdout, selectors.EVENT_READ, out)
            sel.register(proc.stderr, selectors.EVENT_READ, err)
            while sel.get_map():
                left = deadline - time.monotonic()
                if left <= 0:
                    why = "timed out after %.1f s" % (time.monotonic() - started)
                    break
                for key, _ in sel.select(left):
                    chunk = os.read(key.fd, 65536)
                    if not chunk:
                        sel.unregister(key.fileobj)
                        continue
                    buf = key.data
                    if buf is out:
                        buf += chunk
                        if len(out) > MAX_OUTPUT:
                            why = "the host sent more than %d MiB" % (MAX_OUTPUT >> 20)
                    elif len(err) < MAX_STDERR:
                        buf += chunk[: MAX_STDERR - len(err)]
                if why:
                    break
            if why is None:
                try:
                    status = proc.wait(max(0.0, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    why = "timed out waiting for ssh to exit"
            if why is not None:
                self._kill(proc)
                return bytes(out), bytes(err), None, why
            return bytes(out), bytes(err), status, None
        finally:
            sel.close()
            proc.stdout.close()
            proc.stderr.close()
            if proc.returncode is None:
                self._kill(proc)
            self.metrics.sessions.dec()

    @staticmethod
    def _kill(proc):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()

    def close(self):
        """Ends the shared connections and removes their folder."""
        for name in os.listdir(self.control_dir):
            subprocess.run(
                ["ssh", "-o", "ControlPath=" + os.path.join(self.control_dir, name), "-O", "exit", "--", "korvel"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                timeout=5, check=False,
            )
        shutil.rmtree(self.control_dir, ignore_errors=True)


# ---- The host's output, as metrics -------------------------------------------------------


def read_output(raw):
    """{command: Section} of a probe's output, through the shared reader: each with the exit
    status, the structures read (also those read whole before any damage) and a problem."""
    return korvel_read.read_output(raw, tuple(name for name, _ in COMMANDS))


def failure_reason(status, reading, stderr):
    """One line for the log: why the probe failed."""
    ran = any(s.status is not None for s in reading.values())
    if status == 255 and not ran:  # ssh itself failed: its last message says why
        lines = stderr.decode("utf-8", "replace").strip().splitlines()
        return "ssh: " + (korvel_read.clean_text(lines[-1], 200) if lines else "exit status 255")
    parts = []
    for name, _ in COMMANDS:
        s = reading.get(name)
        if s.problem is not None:
            parts.append("%s: %s" % (name, s.problem))
        elif s.status != 0:
            parts.append("%s: exit status %s" % (name, s.status))
    return "; ".join(parts) or "ssh exit status %s" % status


def _number_of(text):
    """A reading as a float; None for what the host did not give (empty, or not a number)."""
    if text is None:
        return None
    try:
        value = float(text)
    except ValueError:
        return None
    return value if value == value and value not in (float("inf"), float("-inf")) else None


def _milli_of(text):
    """A reading in thousandths (mA) in its base unit (A), without binary rounding noise."""
    if _number_of(text) is None:
        return None
    return float(decimal.Decimal(text.strip()).scaleb(-3))


def _flag_of(text):
    return {"true": 1.0, "false": 0.0}.get((text or "").strip().lower())


def _label(value):
    return korvel_read.clean_text(value if value is not None else "")


class _Families:
    """The probe's metric families, each with its HELP, added in a fixed order."""

    def __init__(self):
        self.families = {}

    def gauge(self, name, help_text, labels=()):
        family = self.families.get(name)
        if family is None:
            family = GaugeMetricFamily(name, help_text, labels=list(labels))
            self.families[name] = family
        return family


class _Rendered:
    def __init__(self, families):
        self._families = families

    def collect(self):
        return list(self._families.values())


def render(result, reading, duration):
    """The probe's answer in the Prometheus text format."""
    f = _Families()
    f.gauge("korvel_probe_success", "1 when the session ran and all three commands exited 0 "
            "with a well-formed document, else 0").add_metric([], 1.0 if result.success else 0.0)
    f.gauge("korvel_probe_duration_seconds", "How long the probe took").add_metric([], duration)
    if reading is not None:
        exit_status = f.gauge("korvel_command_exit_status", "Exit status of each esxcli command "
                              "on the host", ["command"])
        for name, _ in COMMANDS:
            s = reading.get(name)
            if s is not None and s.status is not None:
                exit_status.add_metric([name], float(s.status))
        _render_diag(f, reading.get("diag"))
        _render_lanes(f, reading.get("lane"))
        _render_ports(f, reading.get("port"))
    registry = CollectorRegistry(auto_describe=False)
    registry.register(_Rendered(f.families))
    return generate_latest(registry)


def _render_diag(f, section):
    info = f.gauge("korvel_module_info", "The module in a port: 1 for each",
                   ["vmnic", "driver", "module", "identifier", "vendor", "part_number", "serial_number"])
    health = f.gauge("korvel_module_health", "The port's health: 1 for the current state, 0 for "
                     "the others", ["vmnic", "health"])
    readings = (
        ("korvel_module_temperature_celsius", "Module temperature", "TemperatureC"),
        ("korvel_module_supply_voltage_volts", "Module supply voltage", "SupplyVoltageV"),
        ("korvel_module_rx_power_low_alarm_dbm", "The module's low alarm threshold of Rx power",
         "RxPowerLowAlarmdBm"),
        ("korvel_module_rx_power_low_warning_dbm", "The module's low warning threshold of Rx power",
         "RxPowerLowWarningdBm"),
        ("korvel_module_rx_margin_db", "The weakest lane's Rx power above its low alarm "
         "threshold", "RxMargindB"),
        ("korvel_module_tx_margin_db", "The weakest lane's Tx power above its low alarm "
         "threshold", "TxMargindB"),
    )
    gauges = [(f.gauge(name, text, ["vmnic"]), field) for name, text, field in readings]
    if section is None:
        return
    for s in section.structures:
        vmnic = _label(s.get("Vmnic"))
        if not vmnic:
            continue
        module = s.get("Module") or ""
        if module and module != "None":
            info.add_metric([vmnic, _label(s.get("Driver")), _label(module), _label(s.get("Identifier")),
                             _label(s.get("Vendor")), _label(s.get("PartNumber")),
                             _label(s.get("SerialNumber"))], 1.0)
        state = (s.get("Health") or "").strip()
        if state in HEALTH_STATES:
            for h in HEALTH_STATES:
                health.add_metric([vmnic, h], 1.0 if h == state else 0.0)
        for gauge, field in gauges:
            value = _number_of(s.get(field))
            if value is not None:
                gauge.add_metric([vmnic], value)


def _render_lanes(f, section):
    lanes = (
        ("korvel_module_rx_power_dbm", "Received optical power of a lane", "RxPowerdBm", _number_of, 1),
        ("korvel_module_tx_power_dbm", "Laser output power of a lane", "TxPowerdBm", _number_of, 1),
        ("korvel_module_tx_bias_amperes", "Laser bias current of a lane", "TxBiasmA", _milli_of, 1),
        ("korvel_module_rx_loss_of_signal", "1 when the lane's receiver has lost the signal",
         "RxLossOfSignal", _flag_of, 1),
        ("korvel_module_tx_fault", "1 when the lane's transmitter reports a fault", "TxFault", _flag_of, 1),
    )
    gauges = [(f.gauge(name, text, ["vmnic", "lane"]), field, parse, scale)
              for name, text, field, parse, scale in lanes]
    if section is None:
        return
    for s in section.structures:
        vmnic, lane = _label(s.get("Vmnic")), _label(s.get("Lane"))
        if not vmnic or not lane:
            continue
        for gauge, field, parse, scale in gauges:
            value = parse(s.get(field))
            if value is not None:
                gauge.add_metric([vmnic, lane], value * scale)


PORT_LABELS = (
    ("vmnic", "Vmnic"), ("driver", "Driver"), ("pci_address", "PCIAddress"),
    ("requested_fec", "RequestedFEC"), ("fec", "FEC"), ("link_privilege", "LinkPrivilege"),
    ("package_name", "PackageName"), ("package_version", "PackageVersion"),
    ("package_track_id", "PackageTrackId"),
)


def _render_ports(f, section):
    info = f.gauge("korvel_port_info", "A port's settings: 1 for each", [l for l, _ in PORT_LABELS])
    if section is None:
        return
    for s in section.structures:
        if not s.get("Vmnic"):
            continue
        info.add_metric([_label(s.get(field)) for _, field in PORT_LABELS], 1.0)


# ---- The HTTP side ------------------------------------------------------------------------


class ExporterMetrics:
    def __init__(self):
        self.registry = CollectorRegistry()
        ProcessCollector(registry=self.registry)
        PlatformCollector(registry=self.registry)
        self.probes = Counter("korvel_exporter_probes", "Probes by outcome", ["outcome"],
                              registry=self.registry)
        for outcome in ("success", "failure", "timeout", "refused"):
            self.probes.labels(outcome=outcome)
        self.duration = Histogram(
            "korvel_exporter_probe_duration_seconds", "Duration of the probes",
            buckets=(0.25, 0.5, 1, 2, 5, 10, 20, 30, 60, 120), registry=self.registry)
        self.sessions = Gauge("korvel_exporter_ssh_sessions", "SSH sessions open now",
                              registry=self.registry)


def probe_timeout(command_timeout, header):
    """The smaller of the configured timeout and Prometheus's scrape timeout less a margin."""
    timeout = command_timeout
    if header:
        try:
            scrape = float(header)
        except ValueError:
            scrape = None
        if scrape is not None and scrape == scrape and scrape > 0:
            timeout = min(timeout, scrape - SCRAPE_TIMEOUT_MARGIN)
    return max(timeout, 0.1)


class Handler(BaseHTTPRequestHandler):
    server_version = "korvel-exporter"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # requests are not logged, failed probes are
        pass

    def _send(self, status, body, content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        app = self.server.app
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/probe":
            query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            names = query.get("target", [])
            if len(names) != 1 or not names[0]:
                self._send(HTTPStatus.BAD_REQUEST, b"give exactly one target: /probe?target=NAME\n")
                return
            target = app.targets.current().get(names[0])
            if target is None:
                app.metrics.probes.labels(outcome="refused").inc()
                self._send(HTTPStatus.FORBIDDEN, b"target not configured\n")
                return
            timeout = probe_timeout(app.config.command_timeout,
                                    self.headers.get("X-Prometheus-Scrape-Timeout-Seconds"))
            try:
                result = app.prober.probe(target, timeout)
            except Exception as e:  # a fault of ours: said, and the exporter goes on
                log("probe of %s: internal error: %r" % (target.name, e))
                self._send(HTTPStatus.INTERNAL_SERVER_ERROR, b"internal error\n")
                return
            self._send(HTTPStatus.OK, result.text, CONTENT_TYPE)
        elif url.path == "/metrics":
            self._send(HTTPStatus.OK, generate_latest(app.metrics.registry), CONTENT_TYPE)
        elif url.path == "/":
            self._send(HTTPStatus.OK, index_page(app.targets.current()), "text/html; charset=utf-8")
        else:
            self._send(HTTPStatus.NOT_FOUND, b"not found\n")


def index_page(targets):
    rows = "".join(
        '<li><a href="/probe?target=%s">%s</a></li>\n'
        % (html.escape(urllib.parse.quote(name, safe=""), quote=True), html.escape(name))
        for name in sorted(targets)
    )
    return (
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>korvel exporter</title></head>\n"
        "<body><h1>korvel exporter</h1>\n<p>Optics and ports of ESXi hosts over SSH. "
        "<a href=\"/metrics\">The exporter's own metrics</a>.</p>\n"
        "<h2>Targets (%d)</h2>\n<ul>\n%s</ul>\n</body></html>\n" % (len(targets), rows)
    ).encode("utf-8")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class App:
    def __init__(self, config, log):
        self.config = config
        self.metrics = ExporterMetrics()
        self.targets = TargetList(config, log)
        self.prober = Prober(config, self.metrics, log)


def parse_listen(text):
    m = re.match(r"^(?:\[([0-9A-Fa-f:.]+)\]|([^:\[\]]*)):(\d{1,5})$", text)
    if not m or int(m.group(3)) > 65535:
        raise ValueError("--listen: give HOST:PORT, not %r" % text)
    return (m.group(1) or m.group(2) or "0.0.0.0", int(m.group(3)), m.group(1) is not None)


def log(message):
    sys.stderr.write("korvel-exporter: %s\n" % message)
    sys.stderr.flush()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--config", required=True, help="the configuration file (YAML)")
    parser.add_argument("--listen", default=DEFAULT_LISTEN, help="address and port (default %(default)s)")
    parser.add_argument("--check-config", action="store_true", help="check the configuration and exit")
    args = parser.parse_args(argv)
    try:
        host, port, v6 = parse_listen(args.listen)
    except ValueError as e:
        parser.error(str(e))
    try:
        config = load_config(args.config)
    except ConfigError as e:
        log(str(e))
        return 1
    if args.check_config:
        targets = TargetList(config, log).current()
        print("%s: valid, %d targets" % (args.config, len(targets)))
        return 0
    app = App(config, log)
    if v6:
        Server.address_family = __import__("socket").AF_INET6
    try:
        server = Server((host, port), Handler)
    except OSError as e:
        log("cannot listen on %s: %s" % (args.listen, e.strerror or e))
        app.prober.close()
        return 1
    server.app = app

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    bound = server.server_address
    log("listening on %s:%d, %d targets" % ("[%s]" % bound[0] if v6 else bound[0], bound[1],
                                            len(app.targets.current())))
    try:
        server.serve_forever()
    finally:
        server.server_close()
        app.prober.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
