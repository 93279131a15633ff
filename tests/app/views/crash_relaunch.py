#!/usr/bin/python3
"""The real program on a private X server, crashing during a watched session: SIGSEGV makes it
write its own crash report and die by that signal; its watchdog (the program's watchdog mode)
reopens it marked as the watchdog's relaunch; and the new process decides to resume: the state
file is used up and the restart is counted in its settings.

Usage: crash_relaunch.py <cantavo> <scratch folder> <LeakSanitizer suppressions>

The session's state is written here as the crash watch writes it while captions run; every process
started here is ended by its pid.
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, environment, start_x, xdotool  # noqa: E402

program, scratch, suppressions = sys.argv[1:4]
REFERENCE = 978307200  # 2001-01-01 00:00:00 UTC in seconds since 1970
TOKEN = 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F'


def main_window(display):
    # The main window is the visible one whose title names the language pack.
    return xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]


def wait_until(condition, what):
    deadline = time.monotonic() + LIMIT
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f'timed out waiting for {what}')
        time.sleep(0.05)


def gone(pid):
    try:
        with open(f'/proc/{pid}/stat', encoding='utf-8') as f:
            return f.read().rsplit(')', 1)[1].split()[0] == 'Z'
    except FileNotFoundError:
        return True


def run(display):
    home = os.path.join(scratch, 'crash')
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env = environment(display, home, suppressions)
    support = os.path.join(home, '.local/share/Cantavo')
    state_file = os.path.join(support, 'crash-resume.json')
    reports = os.path.join(support, 'CrashReports')
    settings = os.path.join(home, '.config/Cantavo/settings.json')

    first = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    watchdog = None
    reopened = None
    try:
        main_window(display)
        state = {'endText': '', 'followsSinging': True, 'from': 'en-US', 'input': 'microphone', 'pid': first.pid,
                 'started': time.time() - REFERENCE - 10, 'to': 'es', 'token': TOKEN, 'updated': time.time() - REFERENCE,
                 'windows': {'overlay': False, 'projector': False, 'projectorCovering': False}, 'worshipOn': False}
        os.makedirs(support, exist_ok=True)
        with open(state_file, 'w', encoding='utf-8') as f:
            json.dump(state, f)
        watchdog = subprocess.Popen([program, '--crash-watchdog', '--pid', str(first.pid), '--file', state_file,
                                     '--token', TOKEN, '--reports', reports, '--name', 'Cantavo', '--passes', '60', '--',
                                     program, '-CantavoCrashRestart', 'YES'], env=env)
        os.kill(first.pid, signal.SIGSEGV)
        _, err = first.communicate(timeout=LIMIT)
        if first.returncode != -signal.SIGSEGV:
            sys.exit(f'the program ended with {first.returncode}, not by SIGSEGV:\n{err}')
        found = glob.glob(os.path.join(reports, 'Cantavo-*.ips'))
        if len(found) != 1:
            sys.exit(f'expected one crash report, found {found}')
        with open(found[0], encoding='utf-8') as f:
            report = f.read()
        if f'"pid" : {first.pid},' not in report:
            sys.exit(f'the report does not name pid {first.pid}:\n{report}')
        if watchdog.wait(timeout=LIMIT) != 0:
            sys.exit(f'the watchdog ended with {watchdog.returncode}')
        print(f'crashed: report {os.path.basename(found[0])}; the watchdog reopened the program')

        # The reopened program's window (the X server may give it the first one's id again).
        def reopened_pid():
            try:
                pid = int(xdotool(display, 'getwindowpid', main_window(display)).strip())
            except subprocess.CalledProcessError:
                return None
            return pid if pid != first.pid else None
        wait_until(reopened_pid, 'the reopened main window')
        reopened = reopened_pid()
        with open(f'/proc/{reopened}/cmdline', 'rb') as f:
            arguments = f.read().split(b'\0')
        if b'-CantavoCrashRestart' not in arguments:
            sys.exit(f'the reopened program was not marked as the watchdog\'s: {arguments}')
        if os.path.exists(state_file):
            sys.exit('the reopened program left the crash-resume state')
        with open(settings, encoding='utf-8') as f:
            restarts = json.load(f).get('crashRestarts')
        if not isinstance(restarts, list) or len(restarts) != 1:
            sys.exit(f'the resume was not counted: crashRestarts = {restarts!r}')
        print(f'reopened as pid {reopened} with -CantavoCrashRestart; it decided to resume ({restarts})')
        os.kill(reopened, signal.SIGTERM)
        wait_until(lambda: gone(reopened), 'the reopened program to end')
        reopened = None
    finally:
        for process in (first, watchdog):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        if reopened and not gone(reopened):
            os.kill(reopened, signal.SIGKILL)


server, display = start_x()
try:
    run(display)
finally:
    server.terminate()
    server.wait()
