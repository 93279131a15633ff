#!/usr/bin/python3
"""A crash during a live session, in the real program on a private X server and a private sound
server: started with "--input mic --from en --to es --autostart", its session keeps the
crash-resume state (with the subtitle overlay opened by its Window menu command) and a watchdog
process of its own; SIGSEGV makes it write its own crash report and die by that signal; the watchdog
reopens it marked as its relaunch; the new process resumes the session: its session log says what
it resumed, the overlay is open again and logged, captions run again under a watch of its own (speech
played into the sound server comes out translated), the status bar tells the operator, and a normal
quit then removes the state and lets the new watchdog end without reopening anything.

Usage: crash_relaunch.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <picture>

<picture> is the main window after the resume; the overlay as reopened goes beside it
("-overlay" before the extension). Every process started here, or by the program, is ended by its
pid.
"""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (LIBRIVOX, LIMIT, WINDOW_SIZE, end_all, environment, prepare_home, press,  # noqa: E402
                      read_logs, session_logs, start_x, wait_for, xdotool)
from pulse_server import Pulse  # noqa: E402
from screen_words import screenshot, visible_windows, windows_named  # noqa: E402

program, scratch, suppressions, picture = sys.argv[1:5]
SPEECH = os.path.join(LIBRIVOX, 'sense_and_sensibility_01_austen_64kb-0880.wav')


def gone(pid):
    """Ended (a zombie no one reaped counts as ended)."""
    try:
        with open(f'/proc/{pid}/stat', encoding='utf-8') as f:
            return f.read().rsplit(')', 1)[1].split()[0] == 'Z'
    except FileNotFoundError:
        return True


def arguments_of(pid):
    try:
        with open(f'/proc/{pid}/cmdline', 'rb') as f:
            return [a.decode('utf-8', 'replace') for a in f.read().split(b'\0')[:-1]]
    except (FileNotFoundError, ProcessLookupError):
        return []


def watchdogs_of(pid):
    """The running watchdog processes that watch `pid`."""
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit() or gone(int(entry)):
            continue
        argv = arguments_of(int(entry))
        if '--crash-watchdog' in argv and argv[argv.index('--crash-watchdog') + 1:][:2] == ['--pid', str(pid)]:
            found.append(int(entry))
    return found


def read_json(path):
    try:
        with open(path, encoding='utf-8') as f:
            return json.load(f)
    except (FileNotFoundError, json.JSONDecodeError):
        return None


def window_pid(display, window):
    try:
        return int(xdotool(display, 'getwindowpid', window).strip())
    except (subprocess.CalledProcessError, ValueError):
        return None


def main_window_of(display, pid):
    """The visible main window (its title names the language pack) of process `pid`."""
    for window in windows_named(display, ' pack '):
        if window_pid(display, window) == pid:
            return window
    return None


class Home:
    def __init__(self, folder):
        self.folder = prepare_home(folder)
        support = os.path.join(folder, '.local/share/Cantavo')
        self.state = os.path.join(support, 'crash-resume.json')
        self.reports = os.path.join(support, 'CrashReports')
        self.settings = os.path.join(folder, '.config/Cantavo/settings.json')

    def log_text(self):
        return read_logs(self.folder)

    def session_holding(self, line):
        """The lines of the session log that holds `line`; none while no log does."""
        for path in session_logs(self.folder):
            with open(path, encoding='utf-8', errors='replace') as f:
                lines = f.read().splitlines()
            if any(line in entry for entry in lines):
                return lines
        return None


def run(display, pulse, home, started):
    env = environment(display, home.folder, suppressions, pulse.env['PULSE_SERVER'])
    output = open(os.path.join(scratch, 'first.log'), 'w', encoding='utf-8')
    first = subprocess.Popen([program, '--input', 'mic', '--from', 'en', '--to', 'es', '--autostart'], env=env,
                             stdout=output, stderr=output)
    started.append(first.pid)
    window = wait_for('the main window', lambda: main_window_of(display, first.pid))
    press(display, window, 'ctrl+shift+o')
    wait_for('the subtitle overlay', lambda: visible_windows(display, 'Subtitle Overlay'))

    # The running session keeps its state, with the overlay, and a watchdog watches this process.
    def watched():
        state = read_json(home.state)
        return state if state and state.get('windows', {}).get('overlay') else None
    state = wait_for('the crash-resume state of the running session', watched, LIMIT * 2, home.log_text)
    if (state['pid'], state['input'], state['from'], state['to']) != (first.pid, 'microphone', 'en-US', 'es'):
        sys.exit(f'the state does not describe the session: {state}')
    watchdog = wait_for('the watchdog', lambda: watchdogs_of(first.pid))[0]
    started.append(watchdog)
    print(f'session runs in pid {first.pid}, watched by pid {watchdog}; state {state["token"]}')

    os.kill(first.pid, signal.SIGSEGV)
    first.wait(timeout=LIMIT)
    if first.returncode != -signal.SIGSEGV:
        sys.exit(f'the program ended with {first.returncode}, not by SIGSEGV')
    found = glob.glob(os.path.join(home.reports, 'Cantavo-*.ips'))
    if len(found) != 1:
        sys.exit(f'expected one crash report, found {found}')

    reopened = wait_for('the reopened main window',
                        lambda: next((w for w in windows_named(display, ' pack ')
                                      if window_pid(display, w) not in (None, first.pid)), None),
                        LIMIT * 2, home.log_text)
    second = window_pid(display, reopened)
    started.append(second)
    if '-CantavoCrashRestart' not in arguments_of(second):
        sys.exit(f'the reopened program was not marked as the watchdog\'s: {arguments_of(second)}')
    wait_for('the first watchdog to end', lambda: gone(watchdog))
    print(f'crashed: report {os.path.basename(found[0])}; the watchdog reopened it as pid {second}')

    # The new process says what it resumed, reopens the overlay and starts captions again.
    resumed = r'Restarted after a crash at .*; the session had run since \d\d:\d\d:\d\d; resuming ' \
              r'Audio Input, English \u2192 Spanish; subtitle overlay$'

    def resumed_session():
        lines = home.session_holding('Restarted after a crash at ')
        if not lines or not any('Pipeline started' in line for line in lines):
            return None
        return lines
    lines = wait_for('the resumed session', resumed_session, LIMIT * 2, home.log_text)
    if not any(re.search(resumed, line) for line in lines):
        sys.exit('the session log does not say what was resumed:\n' + '\n'.join(lines))
    if not any(line.endswith('] Crash resume: reopened the subtitle overlay') for line in lines):
        sys.exit('the session log does not say the overlay was reopened:\n' + '\n'.join(lines))
    wait_for('the reopened subtitle overlay', lambda: visible_windows(display, 'Subtitle Overlay'))
    wait_for('the resumed session\'s own crash-resume state',
             lambda: (read_json(home.state) or {}).get('pid') == second)
    second_watchdog = wait_for('the resumed session\'s watchdog', lambda: watchdogs_of(second))[0]
    started.append(second_watchdog)
    restarts = (read_json(home.settings) or {}).get('crashRestarts')
    if not isinstance(restarts, list) or len(restarts) != 1:
        sys.exit(f'the resume was not counted: crashRestarts = {restarts!r}')
    print(f'resumed: {[line for line in lines if "Restarted after a crash" in line][0]}')

    # Speech reaches the resumed session: a line and its translation, on the overlay too.
    pulse.play(SPEECH)

    def translated():
        lines = home.session_holding('Restarted after a crash at ') or []
        return any(' \u21d2 ' in line for line in lines)
    wait_for('a translated line in the resumed session', translated, LIMIT, home.log_text)
    time.sleep(1)  # the windows draw the new line on their next turn
    base, extension = os.path.splitext(picture)
    screenshot(display, base + '-overlay' + extension)
    # The overlay covers the screen; closed, the main window shows the operator's notice.
    press(display, reopened, 'ctrl+shift+o')
    wait_for('the overlay to close', lambda: not visible_windows(display, 'Subtitle Overlay'))
    xdotool(display, 'windowsize', '--sync', reopened, *map(str, WINDOW_SIZE))
    time.sleep(1)  # the window draws its new size on its next turns
    screenshot(display, picture)

    # A normal quit: the state goes and the second watchdog ends without reopening anything.
    os.kill(second, signal.SIGTERM)
    wait_for('the resumed program to end', lambda: gone(second))
    wait_for('the second watchdog to end', lambda: gone(second_watchdog))
    if os.path.exists(home.state):
        sys.exit('a normal quit left the crash-resume state')
    again = [w for w in windows_named(display, ' pack ') if window_pid(display, w) not in (first.pid, second)]
    if again:
        sys.exit(f'a normal quit was followed by a relaunch: {again}')
    print(f'quit: the state is gone and watchdog {second_watchdog} ended without reopening')


def main():
    if not os.path.exists(SPEECH):
        sys.exit(f'the recorded speech of pocketsphinx-testdata is missing: {SPEECH}')
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
    home = Home(os.path.join(scratch, 'home'))
    pulse = Pulse(os.path.join(scratch, 'pulse'))
    server, display = start_x()
    started = []
    try:
        run(display, pulse, home, started)
    finally:
        for pid in reversed(started):
            if not gone(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        end_all(None, server, pulse)


main()
