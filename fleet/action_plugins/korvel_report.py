# korvel_report: writes the fleet report on the controller in one step.
#
# It turns every host's registered raw result into rows with the filter plugin's code,
# compares them with the runs kept in DEST/runs/, renders the templates of templates/ with
# Jinja and writes the files. Doing this in the controller's own process, rather than with
# set_fact, file and template, spares one module run per file and Ansible's round trip of a
# large value through text (2.6 s and 2.5 s of a 200-host run), and keeps the hosts' texts
# out of Ansible's templating: a field reading "{{ ... }}" is only ever data.
#
#   - korvel_report:
#       dest: "{{ korvel_report_dir }}"
#       hosts: "{{ groups['esxi'] }}"
#       var: korvel_raw              # the name the raw task registered
#       limit: "{{ ansible_limit }}" # and limited_hosts: the hosts it matches
#       inventory: "{{ ansible_inventory_sources }}"
#       keep_runs: 52
#       alarm_status: true           # run.sh exits 3 when a port is in ALARM
#       status_file: FILE            # where run.sh reads the status to exit with
#
# DEST/runs/<UTC time>/ holds each run's files; a full run also writes them into DEST and
# points DEST/latest at its folder. A --limit run writes its folder only.
import datetime
import importlib.util
import json
import os
import re
import shutil
import tempfile

import jinja2

try:
    from ansible.errors import AnsibleActionFail
    from ansible.plugins.action import ActionBase
except ImportError:  # the unit tests write reports without Ansible too
    AnsibleActionFail = RuntimeError
    ActionBase = object

_HERE = os.path.dirname(os.path.abspath(__file__))
_source = importlib.util.spec_from_file_location(
    "korvel_fleet_filters", os.path.join(_HERE, "..", "filter_plugins", "korvel_fleet.py"))
korvel_fleet = importlib.util.module_from_spec(_source)
_source.loader.exec_module(korvel_fleet)

PAGES = ("optics.csv", "ports.csv", "index.html")
FILES = PAGES + ("summary.json",)
# What a run keeps for the next runs to compare with.
STATE = "state.json"
RUN_NAME = re.compile(r"\d{8}T\d{6}Z(?:-\d+)?\Z")


def render(report, templates):
    env = jinja2.Environment(
        loader=jinja2.FileSystemLoader(templates),
        autoescape=jinja2.select_autoescape(["html.j2"]),
        trim_blocks=True,
        lstrip_blocks=True,
        keep_trailing_newline=True,
        undefined=jinja2.StrictUndefined,
    )
    env.filters["korvel_csv"] = korvel_fleet.korvel_csv
    return {name: env.get_template(name + ".j2").render(korvel_report=report) for name in PAGES}


def write_file(path, text):
    """Writes the file atomically (a reader never sees half of it)."""
    data = text.encode("utf-8", "replace")
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def shown_limit(limit):
    """The --limit pattern as the user gave it: without the controller run.sh adds."""
    if limit is None:
        return None
    parts = [p for p in re.split(r"[,:]", str(limit)) if p and p != "localhost"]
    text = korvel_fleet.clean_text(",".join(parts), 200)
    return text or None


def _runs(dest):
    """The kept run folders, oldest first."""
    folder = os.path.join(dest, "runs")
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    return sorted(n for n in names if RUN_NAME.match(n) and os.path.isdir(os.path.join(folder, n)))


def _load_state(dest, name):
    try:
        with open(os.path.join(dest, "runs", name, STATE), encoding="utf-8") as f:
            state = json.load(f)
        if isinstance(state, dict) and isinstance(state.get("ports"), dict):
            return state
    except (OSError, ValueError):
        pass
    return None


def _new_run_folder(dest, now):
    base = now.strftime("%Y%m%dT%H%M%SZ")
    folder = os.path.join(dest, "runs")
    os.makedirs(folder, exist_ok=True)
    for n in range(1, 1000):
        name = base if n == 1 else "%s-%d" % (base, n)
        try:
            os.mkdir(os.path.join(folder, name))
            return name
        except FileExistsError:
            continue
    raise AnsibleActionFail("korvel_report: no free run folder in %s" % folder)


def _point_latest(dest, name):
    link = os.path.join(dest, "latest")
    tmp = os.path.join(dest, ".latest.%d" % os.getpid())
    if os.path.lexists(tmp):
        os.unlink(tmp)
    os.symlink(os.path.join("runs", name), tmp)
    os.replace(tmp, link)


def _prune(dest, keep, protect):
    names = _runs(dest)
    for name in names[: max(len(names) - keep, 0)]:
        if name not in protect:
            shutil.rmtree(os.path.join(dest, "runs", name), ignore_errors=True)


def write_report(dest, results, now=None, inventory="", limit=None, keep_runs=52, templates=None,
                 alarm_status=True, status_file=None):
    """Builds and writes the report; returns (report, summary, exit status, run folder name)."""
    now = now or datetime.datetime.now(datetime.timezone.utc)
    time_text = now.strftime("%Y-%m-%dT%H:%M:%SZ")
    templates = templates or os.path.join(_HERE, "..", "templates")
    keep_runs = max(int(keep_runs), 1)
    report = korvel_fleet.build_report(results)
    os.makedirs(dest, exist_ok=True)
    names = _runs(dest)
    states = [(n, _load_state(dest, n)) for n in names]
    states = [(n, s) for n, s in states if s is not None]
    previous = next((s for _, s in reversed(states) if s.get("full")), None)
    history = [{"time": s.get("seconds", 0), "ports": s["ports"]} for _, s in states[-(keep_runs - 1):]] \
        if keep_runs > 1 else []
    comparison = korvel_fleet.compare(report, now.timestamp(), previous, history)
    inventory_text = korvel_fleet.clean_text(", ".join(str(i) for i in inventory) if isinstance(inventory, (list, tuple))
                                             else str(inventory or ""), 500)
    summary = korvel_fleet.summary(report, time_text, inventory_text, limit, comparison)
    status = korvel_fleet.exit_status(summary, alarm_status)
    report.update(time=time_text, inventory=inventory_text, limit=limit, comparison=comparison,
                  status=status)
    pages = render(report, templates)
    pages["summary.json"] = json.dumps(summary, indent=2, ensure_ascii=False) + "\n"
    name = _new_run_folder(dest, now)
    run = os.path.join(dest, "runs", name)
    for file_name, text in pages.items():
        write_file(os.path.join(run, file_name), text)
    state = {"time_text": time_text, "seconds": now.timestamp(), "full": limit is None,
             "ports": korvel_fleet.port_state(report)}
    write_file(os.path.join(run, STATE), json.dumps(state, separators=(",", ":")) + "\n")
    latest = None
    if limit is None:
        for file_name, text in pages.items():
            write_file(os.path.join(dest, file_name), text)
        _point_latest(dest, name)
        latest = name
    else:
        target = os.path.realpath(os.path.join(dest, "latest"))
        latest = os.path.basename(target) if os.path.isdir(target) else None
    _prune(dest, keep_runs, {name, latest})
    if status_file:
        write_file(status_file, "%d\n" % status)
    return report, summary, status, name


def _bool(value):
    if isinstance(value, str):
        return value.strip().lower() not in ("0", "false", "no", "off", "")
    return bool(value)


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _VALID_ARGS = frozenset(("dest", "hosts", "var", "templates", "limit", "limited_hosts", "inventory",
                             "keep_runs", "alarm_status", "status_file"))

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = self._task.args
        dest = args.get("dest")
        hosts = list(args.get("hosts") or [])
        var = args.get("var", "korvel_raw")
        templates = args.get("templates") or os.path.join(self._loader.get_basedir(), "templates")
        if not dest:
            raise AnsibleActionFail("korvel_report needs dest, the report's folder")
        limit = shown_limit(args.get("limit"))
        if limit is not None:
            # Only the hosts the limit matched: the others were not asked, so none failed.
            matched = set(args.get("limited_hosts") or [])
            hosts = [h for h in hosts if h in matched]
        hostvars = task_vars["hostvars"]
        results = []
        for host in hosts:
            try:
                registered = hostvars[host].get(var)
            except KeyError:
                registered = None
            results.append((host, dict(registered) if hasattr(registered, "keys") else None))
        try:
            report, summary, status, name = write_report(
                dest, results, inventory=args.get("inventory") or "", limit=limit,
                keep_runs=args.get("keep_runs", 52), templates=templates,
                alarm_status=_bool(args.get("alarm_status", True)), status_file=args.get("status_file"))
        except jinja2.TemplateError as e:
            raise AnsibleActionFail("korvel_report: a template in %s: %s" % (templates, e))
        result.update(
            changed=True,
            dest=dest,
            run=os.path.join(dest, "runs", name),
            hosts=report["hosts"],
            ports=report["port_count"],
            failed_hosts=[f["host"] for f in report["failed"]],
            status=status,
            msg="%d hosts, %d ports, %d failed hosts, %d ports in ALARM, WARNING or ERROR%s; %s"
            % (report["hosts"], report["port_count"], len(report["failed"]), report["problem_count"],
               " (--limit %s)" % limit if limit else "", os.path.join(dest, "runs", name)),
        )
        return result
