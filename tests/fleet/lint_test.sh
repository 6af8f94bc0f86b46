#!/usr/bin/env bash
# ansible-lint (Debian's) on the playbook, with the production profile: no
# rule fails. Two are silenced where they stand, each with its reason beside it:
# run-once[play] on the free-strategy play (it has no run_once) and ignore-errors on the
# read task (a timed-out host is a failed task that failed_when cannot clear).
set -euo pipefail
fleet=$(cd "$(dirname "$0")/../../fleet" && pwd)
command -v ansible-lint >/dev/null || { echo "ansible-lint is missing: run scripts/install-deps.sh"; exit 1; }
cd "$fleet"
export ANSIBLE_HOME=${TMPDIR:-/tmp}/korvel-lint-home ANSIBLE_NOCOLOR=1 NO_COLOR=1
ansible-lint --nocolor --offline optics.yml
