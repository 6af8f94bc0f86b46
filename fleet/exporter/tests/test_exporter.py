"""The exporter: its metrics from real hosts' output (captured from lab hosts esx-002, esx-003
and esx-004: a failing module read and a fading optic; an empty cage, an ALARM optic with
markup and control bytes in its vendor fields; no plugin), its configuration's messages, and
the running server against a stand-in ssh: what is refused and never contacted, the ssh
argument vector, timeouts that leave no process, the output bound, one probe per host at a
time.

The server tests listen on 127.0.0.1: run them in a network namespace of their own
(tests/monitor/exporter_test.sh does). KORVEL_PROMTOOL, when set, checks the output with
`promtool check metrics`.
"""
import json
import os
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
EXPORTER = os.path.join(HERE, "..", "korvel_exporter.py")
FIXTURES = os.path.join(HERE, "fixtures")
sys.path.insert(0, os.path.join(HERE, ".."))
import korvel_exporter as kx  # noqa: E402
from prometheus_client.parser import text_string_to_metric_families  # noqa: E402

METRIC_NAMES = {
    "korvel_probe_success", "korvel_probe_duration_seconds", "korvel_command_exit_status",
    "korvel_module_info", "korvel_module_health", "korvel_module_temperature_celsius",
    "korvel_module_supply_voltage_volts", "korvel_module_rx_power_dbm",
    "korvel_module_tx_power_dbm", "korvel_module_tx_bias_amperes",
    "korvel_module_rx_loss_of_signal", "korvel_module_tx_fault",
    "korvel_module_rx_power_low_alarm_dbm", "korvel_module_rx_power_low_warning_dbm",
    "korvel_module_rx_margin_db", "korvel_module_tx_margin_db", "korvel_port_info",
}


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def render(raw, success=None):
    reading = kx.read_output(raw)
    result = kx.ProbeResult()
    result.success = success if success is not None else all(
        s.status == 0 and s.problem is None for s in reading.values())
    return kx.render(result, reading, 0.25).decode("utf-8")


def samples(text):
    """{(name, frozenset(labels)): value} of an exposition, and the families by name."""
    out, families = {}, {}
    for family in text_string_to_metric_families(text):
        families[family.name] = family
        for s in family.samples:
            out[(s.name, frozenset(s.labels.items()))] = s.value
    return out, families


def series(out, name, **labels):
    """The samples of a metric whose labels include `labels`, as {labels dict: value}."""
    found = {}
    for (n, ls), v in out.items():
        d = dict(ls)
        if n == name and all(d.get(k) == w for k, w in labels.items()):
            found[tuple(sorted(d.items()))] = v
    return found


class Metrics(unittest.TestCase):
    def test_a_host_with_an_alarm_an_empty_cage_and_markup(self):
        text = render(fixture("esx-003.out"))
        out, families = samples(text)
        self.assertEqual(set(families), METRIC_NAMES)
        for family in families.values():
            self.assertEqual(family.type, "gauge", family.name)
            self.assertTrue(family.documentation, family.name)
        self.assertEqual(out[("korvel_probe_success", frozenset())], 1.0)
        for command in ("diag", "lane", "port"):
            self.assertEqual(out[("korvel_command_exit_status", frozenset({("command", command)}))], 0.0)
        # One series per state and port, 1 for the current state only.
        expected = {"vmnic0": "NO MODULE", "vmnic1": "NOT MONITORED", "vmnic2": "OK",
                    "vmnic3": "NOT MONITORED", "vmnic4": "NOT MONITORED", "vmnic5": "NO MODULE",
                    "vmnic6": "ALARM"}
        for vmnic, state in expected.items():
            got = {dict(k)["health"]: v for k, v in series(out, "korvel_module_health", vmnic=vmnic).items()}
            self.assertEqual(set(got), set(kx.HEALTH_STATES), vmnic)
            self.assertEqual([h for h, v in got.items() if v == 1.0], [state], vmnic)
        # The empty cage and the copper cables: no readings at all, never a 0 standing in.
        for vmnic in ("vmnic0", "vmnic1", "vmnic3", "vmnic4", "vmnic5"):
            for name in ("korvel_module_rx_power_dbm", "korvel_module_temperature_celsius",
                         "korvel_module_rx_margin_db", "korvel_module_tx_bias_amperes"):
                self.assertEqual(series(out, name, vmnic=vmnic), {}, (vmnic, name))
        self.assertEqual(series(out, "korvel_module_info", vmnic="vmnic0"), {})
        # Every lane of the QSFP, each reading as the host printed it (bias in amperes).
        lanes = [s for s in kx.read_output(fixture("esx-003.out"))["lane"].structures if s["Vmnic"] == "vmnic2"]
        self.assertEqual([s["Lane"] for s in lanes], ["1", "2", "3", "4"])
        for s in lanes:
            key = frozenset({("vmnic", "vmnic2"), ("lane", s["Lane"])})
            self.assertEqual(out[("korvel_module_rx_power_dbm", key)], float(s["RxPowerdBm"]))
            self.assertAlmostEqual(out[("korvel_module_tx_bias_amperes", key)], float(s["TxBiasmA"]) / 1000, places=12)
            self.assertEqual(out[("korvel_module_rx_loss_of_signal", key)], 0.0)
        # The ALARM optic below its low alarm, with its thresholds.
        self.assertLess(out[("korvel_module_rx_margin_db", frozenset({("vmnic", "vmnic6")}))], 0)
        self.assertEqual(out[("korvel_module_rx_power_low_alarm_dbm", frozenset({("vmnic", "vmnic6")}))], -13.9)
        # Markup and control bytes from the module stay text, the control bytes made "?".
        (info,) = series(out, "korvel_module_info", vmnic="vmnic6")
        info = dict(info)
        self.assertEqual(info["vendor"], '{{7*7}}<b>&"\'')
        self.assertEqual(info["part_number"], "?[31mRED?<i>")
        self.assertNotIn("\x1b", text)
        ports = series(out, "korvel_port_info")
        self.assertEqual(sorted(dict(k)["vmnic"] for k in ports), sorted(expected))
        self.assertEqual({dict(k)["requested_fec"] for k in ports}, {"Auto-FEC"})

    def test_a_failing_module_read_and_a_fading_optic(self):
        out, _ = samples(render(fixture("esx-002.out")))
        self.assertEqual(out[("korvel_probe_success", frozenset())], 1.0)
        health = series(out, "korvel_module_health", vmnic="vmnic2", health="ERROR")
        self.assertEqual(list(health.values()), [1.0])
        self.assertEqual(series(out, "korvel_module_rx_power_dbm", vmnic="vmnic2"), {})
        self.assertEqual(len(series(out, "korvel_module_rx_power_dbm", vmnic="vmnic6")), 1)

    def test_no_plugin_fails_the_probe_with_the_exit_statuses(self):
        out, _ = samples(render(fixture("esx-004.out")))
        self.assertEqual(out[("korvel_probe_success", frozenset())], 0.0)
        self.assertEqual(series(out, "korvel_command_exit_status"),
                         {(("command", c),): 1.0 for c in ("diag", "lane", "port")})
        self.assertEqual(series(out, "korvel_module_health"), {})
        self.assertEqual(series(out, "korvel_port_info"), {})

    def test_values_the_host_did_not_give_have_no_series(self):
        raw = fixture("esx-003.out").decode("utf-8")
        # The first lane of vmnic2 with its Rx power empty and its flag garbled.
        lane = raw.index('<structure typeName="ModuleLane">')
        self.assertIn("<integer>1</integer>", raw[lane:raw.index("</structure>", lane)])
        self.assertIn("<string>vmnic2</string>", raw[lane:raw.index("</structure>", lane)])
        rx = raw.index('<field name="RxPowerdBm">', lane)
        value = raw.index("<string>", rx)
        end = raw.index("</string>", value)
        raw = raw[:value] + "<string>" + raw[end:]
        los = raw.index('<field name="RxLossOfSignal">', lane)
        value = raw.index("<boolean>", los)
        end = raw.index("</boolean>", value)
        raw = raw[:value] + "<boolean>maybe" + raw[end:]
        out, _ = samples(render(raw.encode("utf-8")))
        key = frozenset({("vmnic", "vmnic2"), ("lane", "1")})
        self.assertNotIn(("korvel_module_rx_power_dbm", key), out)
        self.assertNotIn(("korvel_module_rx_loss_of_signal", key), out)
        self.assertIn(("korvel_module_tx_power_dbm", key), out)
        self.assertIn(("korvel_module_rx_power_dbm", frozenset({("vmnic", "vmnic2"), ("lane", "2")})), out)

    def test_output_cut_short_keeps_what_was_read_and_fails(self):
        raw = fixture("esx-003.out")
        cut = raw[: raw.index(b"@@korvel port begin") + 4000]
        out, _ = samples(render(cut))
        self.assertEqual(out[("korvel_probe_success", frozenset())], 0.0)
        self.assertNotIn(("korvel_command_exit_status", frozenset({("command", "port")})), out)
        self.assertEqual(len(series(out, "korvel_module_rx_power_dbm", vmnic="vmnic2")), 4)

    @unittest.skipUnless(os.environ.get("KORVEL_PROMTOOL"), "KORVEL_PROMTOOL not set")
    def test_promtool_accepts_the_output(self):
        for name in ("esx-002.out", "esx-003.out", "esx-004.out"):
            text = render(fixture(name))
            p = subprocess.run([os.environ["KORVEL_PROMTOOL"], "check", "metrics"], input=text,
                               capture_output=True, text=True, check=False)
            self.assertEqual((p.returncode, p.stdout + p.stderr), (0, ""), name)

    def test_probe_timeout_is_the_smaller_one(self):
        for command_timeout, header, want in (
            (120, None, 120), (120, "60", 59.5), (10, "60", 10), (120, "junk", 120),
            (120, "nan", 120), (120, "-3", 120), (120, "0.4", 0.1),
        ):
            self.assertEqual(kx.probe_timeout(command_timeout, header), want, (command_timeout, header))


class Config(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir], check=True)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))
        return path

    def test_bad_configurations_say_file_line_and_what(self):
        self.write("bad-targets.yml", """\
            - targets: [esx-01]
            - targets: ["esx 02"]
            """)
        cases = (
            ("targets: [esx-01\n", ":2: not valid YAML"),
            ("targets: [esx-01]\nsshh: {}\n", ":2: unknown key 'sshh' in the configuration"),
            ("targets:\n  - -oProxyCommand=touch\n", ":2: '-oProxyCommand=touch' is no host name"),
            ("targets:\n  - esx-01;reboot\n", ":2: 'esx-01;reboot' is no host name"),
            ("targets:\n  - {name: a, adress: b}\n", ":2: unknown key 'adress' in a target"),
            ("targets:\n  - {address: b}\n", ":2: a target without a name"),
            ("targets:\n  - {name: a, address: b}\n  - {name: a, address: c}\n", ":3: target a is already configured at"),
            ("targets: [a]\nssh:\n  port: 70000\n", ":3: ssh.port must be at most 65535"),
            ("targets: [a]\nssh:\n  user: -oX\n", ":3: ssh.user '-oX' is no user name"),
            ("targets: [a]\ncommand_timeout: soon\n", ":2: command_timeout must be a number"),
            ("targets: [a]\ncommand_timeout: 0\n", ":2: command_timeout must be at least 1"),
            ("ssh: {user: root}\n", ":1: give targets, targets_files or both"),
            ("targets: a\n", ":1: targets must be a list"),
            ("", ":1: the configuration is empty"),
            ("targets_files: [missing.json]\n", "missing.json: cannot read it"),
            ("targets_files: [bad-targets.yml]\n", "bad-targets.yml:2: 'esx 02' is no host name"),
        )
        for text, message in cases:
            path = self.write("config.yml", text)
            with self.assertRaises(kx.ConfigError, msg=text) as e:
                kx.load_config(path)
            self.assertIn(message, str(e.exception), text)
            self.assertTrue(str(e.exception).startswith(self.dir), str(e.exception))
        # The command line says it too, and exits 1.
        p = subprocess.run([sys.executable, EXPORTER, "--config", path, "--check-config"],
                           capture_output=True, text=True, check=False)
        self.assertEqual(p.returncode, 1)
        self.assertIn("bad-targets.yml:2:", p.stderr)

    def test_a_good_configuration_and_targets_files_read_again(self):
        targets = self.write("targets.json", json.dumps([
            {"targets": ["esx-01"], "labels": {"__korvel_address": "192.0.2.1", "site": "a"}},
            {"targets": ["esx-02", "esx-03.example.com"]},
        ]))
        path = self.write("config.yml", """\
            targets:
              - esx-04
              - {name: esx-05, address: "[2001:db8::5]"}
            targets_files: [targets.json]
            ssh: {user: root, identity_file: id, port: 2222, known_hosts_file: kh,
                  connect_timeout: 3, control_persist: 0}
            command_timeout: 30
            """)
        p = subprocess.run([sys.executable, EXPORTER, "--config", path, "--check-config"],
                           capture_output=True, text=True, check=False)
        self.assertEqual((p.returncode, p.stdout.strip()), (0, "%s: valid, 5 targets" % path), p.stderr)
        config = kx.load_config(path)
        self.assertEqual(config.ssh.identity_file, os.path.join(self.dir, "id"))
        logged = []
        lst = kx.TargetList(config, logged.append)
        now = lst.current()
        self.assertEqual(sorted(now), ["esx-01", "esx-02", "esx-03.example.com", "esx-04", "esx-05"])
        self.assertEqual(now["esx-01"].address, "192.0.2.1")
        self.assertEqual(now["esx-05"].address, "[2001:db8::5]")
        # A changed file is read again; a file turned bad keeps its last good targets.
        self.write("targets.json", json.dumps([{"targets": ["esx-09"]}]))
        os.utime(targets, ns=(time.time_ns() + 10**9, time.time_ns() + 10**9))
        self.assertEqual(sorted(lst.current()), ["esx-04", "esx-05", "esx-09"])
        self.write("targets.json", '[{"targets": ["esx-10"], "labels": [}')
        os.utime(targets, ns=(time.time_ns() + 2 * 10**9, time.time_ns() + 2 * 10**9))
        self.assertEqual(sorted(lst.current()), ["esx-04", "esx-05", "esx-09"])
        self.assertTrue(logged and "targets.json:1:" in logged[-1], logged)


# A stand-in for ssh: records its arguments and times, and acts by the host it is given.
FAKE_SSH = r'''#!/usr/bin/python3
import json, os, subprocess, sys, time
log = os.environ["FAKE_SSH_LOG"]
host = sys.argv[sys.argv.index("--") + 1]
start = time.monotonic()
def record(**more):
    with open(log, "a") as f:
        f.write(json.dumps(dict(argv=sys.argv[1:], host=host, pid=os.getpid(), **more)) + "\n")
if host == "slow":
    child = subprocess.Popen(["sleep", "300"])
    record(child=child.pid)
    time.sleep(300)
elif host == "flood":
    record()
    chunk = b"x" * (1 << 20)
    for _ in range(40):
        sys.stdout.buffer.write(chunk)
    sys.stdout.flush()
    time.sleep(300)
else:
    name = {"192.0.2.2": "esx-002.out"}.get(host, "esx-003.out")
    sys.stdout.buffer.write(open(os.path.join(os.environ["FAKE_SSH_FIXTURES"], name), "rb").read())
    sys.stdout.flush()
    time.sleep(0.4)
    record(start=start, end=time.monotonic())
'''


def alive(pid):
    """A pid still running (a zombie counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Server(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        bin_dir = os.path.join(cls.dir, "bin")
        os.mkdir(bin_dir)
        ssh = os.path.join(bin_dir, "ssh")
        with open(ssh, "w") as f:
            f.write(FAKE_SSH)
        os.chmod(ssh, 0o755)
        cls.log = os.path.join(cls.dir, "ssh.log")
        config = os.path.join(cls.dir, "config.yml")
        with open(config, "w") as f:
            f.write(textwrap.dedent("""\
                targets:
                  - esx-003
                  - {name: aliased, address: 192.0.2.2}
                  - slow
                  - flood
                  - '[2001:db8::1]'
                ssh: {user: root, known_hosts_file: known_hosts, identity_file: id_ed25519}
                command_timeout: 10
                """))
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], FAKE_SSH_LOG=cls.log,
                   FAKE_SSH_FIXTURES=FIXTURES, TMPDIR=cls.dir)
        cls.proc = subprocess.Popen([sys.executable, EXPORTER, "--config", config, "--listen", "127.0.0.1:0"],
                                    env=env, stderr=subprocess.PIPE, text=True)
        line = cls.proc.stderr.readline()
        if "listening on 127.0.0.1:" not in line:
            cls.proc.kill()
            raise RuntimeError("the exporter did not start: %s" % line)
        cls.base = "http://127.0.0.1:%s" % line.split("127.0.0.1:")[1].split(",")[0]
        threading.Thread(target=cls.proc.stderr.read, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.proc.send_signal(signal.SIGTERM)
        cls.proc.wait(10)
        subprocess.run(["rm", "-rf", cls.dir], check=True)

    def setUp(self):
        open(self.log, "w").close()

    def get(self, path, headers=None):
        request = urllib.request.Request(self.base + path, headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=30) as r:
                return r.status, r.read().decode("utf-8"), r.headers
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode("utf-8"), e.headers

    def calls(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def test_only_configured_targets_and_paths(self):
        for target in ("evil", "esx-003%20", "ESX-003", "esx-003;reboot", "-oProxyCommand=x", "%2D%2Dhelp",
                       "2001:db8::1"):
            status, body, _ = self.get("/probe?target=" + target)
            self.assertEqual((status, body), (403, "target not configured\n"), target)
        self.assertEqual(self.get("/probe")[0], 400)
        self.assertEqual(self.get("/probe?target=esx-003&target=slow")[0], 400)
        for path in ("/probes", "/metrics/x", "/index.html", "/probe/esx-003"):
            self.assertEqual(self.get(path)[0], 404, path)
        self.assertEqual(self.calls(), [], "a host was contacted")
        status, page, headers = self.get("/")
        self.assertEqual(status, 200)
        self.assertIn('<a href="/probe?target=esx-003">esx-003</a>', page)
        self.assertIn('<a href="/probe?target=%5B2001%3Adb8%3A%3A1%5D">[2001:db8::1]</a>', page)
        self.assertIn("Targets (5)", page)

    def test_a_probe_runs_ssh_safely_and_answers_metrics(self):
        status, body, headers = self.get("/probe?target=esx-003")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
        out, _ = samples(body)
        self.assertEqual(out[("korvel_probe_success", frozenset())], 1.0)
        self.assertEqual(self.get("/probe?target=aliased")[0], 200)
        direct, aliased = self.calls()
        argv = direct["argv"]
        self.assertEqual(argv[-3:-1], ["--", "esx-003"])
        self.assertEqual(argv[-1], kx.REMOTE_COMMAND)
        for option in ("BatchMode=yes", "StrictHostKeyChecking=yes", "GlobalKnownHostsFile=/dev/null",
                       "UserKnownHostsFile=" + os.path.join(self.dir, "known_hosts"), "ControlMaster=auto"):
            self.assertIn(option, argv)
            self.assertEqual(argv[argv.index(option) - 1], "-o")
        self.assertNotIn("HostKeyAlias=esx-003", " ".join(argv))
        control = [a for a in argv if a.startswith("ControlPath=")][0][len("ControlPath="):]
        folder = os.path.dirname(control)
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertTrue(folder.startswith(self.dir))
        self.assertEqual(aliased["argv"][-3:-1], ["--", "192.0.2.2"])
        self.assertIn("HostKeyAlias=aliased", aliased["argv"])
        for word in ("diag", "lane", "port"):
            self.assertIn("@@korvel %s begin" % word, kx.REMOTE_COMMAND)

    def test_a_timeout_kills_the_whole_session(self):
        started = time.monotonic()
        status, body, _ = self.get("/probe?target=slow", {"X-Prometheus-Scrape-Timeout-Seconds": "1.5"})
        took = time.monotonic() - started
        self.assertEqual(status, 200)
        self.assertLess(took, 2.5)
        self.assertGreaterEqual(took, 0.9)
        out, _ = samples(body)
        self.assertEqual(out[("korvel_probe_success", frozenset())], 0.0)
        self.assertNotIn(("korvel_command_exit_status", frozenset({("command", "diag")})), out)
        (call,) = self.calls()
        deadline = time.monotonic() + 3
        while (alive(call["pid"]) or alive(call["child"])) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(alive(call["pid"]), "ssh still runs")
        self.assertFalse(alive(call["child"]), "a process of its session still runs")
        metrics = self.get("/metrics")[1]
        self.assertIn('korvel_exporter_probes_total{outcome="timeout"} 1.0', metrics)
        self.assertIn("korvel_exporter_ssh_sessions 0.0", metrics)

    def test_output_beyond_the_bound_is_given_up(self):
        started = time.monotonic()
        status, body, _ = self.get("/probe?target=flood")
        self.assertLess(time.monotonic() - started, 8)
        out, _ = samples(body)
        self.assertEqual(out[("korvel_probe_success", frozenset())], 0.0)
        (call,) = self.calls()
        deadline = time.monotonic() + 3
        while alive(call["pid"]) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(alive(call["pid"]))

    def test_one_probe_per_host_at_a_time_hosts_in_parallel(self):
        results = []

        def probe(target):
            results.append((target, self.get("/probe?target=" + target)))

        threads = [threading.Thread(target=probe, args=(t,)) for t in ("esx-003", "esx-003", "esx-003", "aliased")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for target, (status, body, _) in results:
            self.assertEqual(status, 200, target)
            self.assertIn("korvel_probe_success 1.0", body, target)
        calls = self.calls()
        same = sorted((c["start"], c["end"]) for c in calls if c["host"] == "esx-003")
        for (_, end), (start, _) in zip(same, same[1:]):
            self.assertLessEqual(end, start, "two sessions to esx-003 at once")
        other = [c for c in calls if c["host"] == "192.0.2.2"][0]
        self.assertTrue(any(s < other["end"] and other["start"] < e for s, e in same),
                        "the two hosts were not probed in parallel")


if __name__ == "__main__":
    unittest.main()
