# korvel_report: writes the fleet report on the controller in one step.
#
# It turns every host's registered raw result into rows with the filter plugin's code,
# renders the three templates of templates/ with Jinja and writes the files. Doing this in
# the controller's own process, rather than with set_fact, file and template, spares one
# module run per file and Ansible's round trip of a large value through text (2.6 s and
# 2.5 s of a 200-host run), and keeps the hosts' texts out of Ansible's templating: a field
# reading "{{ ... }}" is only ever data.
#
#   - korvel_report:
#       dest: "{{ korvel_report_dir }}"
#       hosts: "{{ groups['esxi'] }}"
#       var: korvel_raw              # the name the raw task registered
import importlib.util
import os
import tempfile

import jinja2
from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase

_HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "korvel_fleet_filters", os.path.join(_HERE, "..", "filter_plugins", "korvel_fleet.py"))
korvel_fleet = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(korvel_fleet)

FILES = ("optics.csv", "ports.csv", "index.html")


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
    return {name: env.get_template(name + ".j2").render(korvel_report=report) for name in FILES}


def write_if_changed(path, text):
    """Writes the file atomically; False when it already held exactly this text."""
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except OSError:
        pass
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
    return True


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _VALID_ARGS = frozenset(("dest", "hosts", "var", "templates"))

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = self._task.args
        dest = args.get("dest")
        hosts = args.get("hosts") or []
        var = args.get("var", "korvel_raw")
        templates = args.get("templates") or os.path.join(self._loader.get_basedir(), "templates")
        if not dest:
            raise AnsibleActionFail("korvel_report needs dest, the report's folder")
        hostvars = task_vars["hostvars"]
        results = []
        for host in hosts:
            try:
                registered = hostvars[host].get(var)
            except KeyError:
                registered = None
            results.append((host, dict(registered) if hasattr(registered, "keys") else None))
        report = korvel_fleet.build_report(results)
        try:
            pages = render(report, templates)
        except jinja2.TemplateError as e:
            raise AnsibleActionFail("korvel_report: a template in %s: %s" % (templates, e))
        os.makedirs(dest, exist_ok=True)
        changed = False
        for name, text in pages.items():
            changed = write_if_changed(os.path.join(dest, name), text) or changed
        result.update(
            changed=changed,
            dest=dest,
            hosts=report["hosts"],
            ports=report["port_count"],
            failed_hosts=[f["host"] for f in report["failed"]],
            msg="%d hosts, %d ports, %d failed hosts, %d ports in ALARM, WARNING or ERROR"
            % (report["hosts"], report["port_count"], len(report["failed"]), report["problems"]),
        )
        return result
