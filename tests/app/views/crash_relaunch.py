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
from xvfb_app import LIMIT, environment, start_x, xdotool  # noqa: E402
from pulse_server import Pulse  # noqa: E402

program, scratch, suppressions, picture = sys.argv[1:5]
# The privacy agreement's version the program asks for before it starts captions by itself.
PRIVACY_VERSION = '2026-12-08'
# Recorded English speech (Debian's pocketsphinx-testdata).
SPEECH = '/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav'


def wait_for(done, seconds, what, explain=lambda: ''):
    """Polls `done` until it answers something true and gives that; the program's own progress
    decides when each step goes on."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = done()
        if value:
            return value
        time.sleep(0.1)
    sys.exit(f'gave up waiting for {what}\n{explain()}')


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


def windows_named(display, pattern):
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', pattern],
                           env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True, timeout=LIMIT)
    return found.stdout.split()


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


def press(display, window, combination):
    xdotool(display, 'windowfocus', '--sync', window)
    xdotool(display, 'key', '--clearmodifiers', combination)


def screenshot(display, path):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                    '-i', display, '-frames:v', '1', path], check=True, timeout=LIMIT)


class Home:
    def __init__(self, folder):
        self.folder = folder
        support = os.path.join(folder, '.local/share/Cantavo')
        self.state = os.path.join(support, 'crash-resume.json')
        self.reports = os.path.join(support, 'CrashReports')
        self.logs = os.path.join(support, 'Logs')
        self.settings = os.path.join(folder, '.config/Cantavo/settings.json')
        os.makedirs(os.path.dirname(self.settings))
        with open(self.settings, 'w', encoding='utf-8') as out:
            json.dump({'privacyPolicyAccepted': PRIVACY_VERSION}, out)

    def session_logs(self):
        return sorted(p for p in glob.glob(os.path.join(self.logs, '*.log')) if not p.endswith(' App.log'))

    def log_text(self):
        text = ''
        for path in sorted(glob.glob(os.path.join(self.logs, '*.log'))):
            with open(path, encoding='utf-8', errors='replace') as f:
                text += f'--- {os.path.basename(path)}\n' + f.read()
        return text

    def session_holding(self, line):
        """The lines of the session log that holds `line`; none while no log does."""
        for path in self.session_logs():
            with open(path, encoding='utf-8', errors='replace') as f:
                lines = f.read().splitlines()
            if any(line in entry for entry in lines):
                return lines
        return None


def run(display, pulse, home, started):
    env = environment(display, home.folder, suppressions)
    env['PULSE_SERVER'] = pulse.env['PULSE_SERVER']
    env['QT_XCB_GL_INTEGRATION'] = 'none'
    output = open(os.path.join(scratch, 'first.log'), 'w', encoding='utf-8')
    first = subprocess.Popen([program, '--input', 'mic', '--from', 'en', '--to', 'es', '--autostart'], env=env,
                             stdout=output, stderr=output)
    started.append(first.pid)
    window = wait_for(lambda: main_window_of(display, first.pid), LIMIT, 'the main window')
    press(display, window, 'ctrl+shift+o')
    wait_for(lambda: windows_named(display, '^Subtitle Overlay$'), LIMIT, 'the subtitle overlay')

    # The running session keeps its state, with the overlay, and a watchdog watches this process.
    def watched():
        state = read_json(home.state)
        return state if state and state.get('windows', {}).get('overlay') else None
    state = wait_for(watched, LIMIT * 2, 'the crash-resume state of the running session', home.log_text)
    if (state['pid'], state['input'], state['from'], state['to']) != (first.pid, 'microphone', 'en-US', 'es'):
        sys.exit(f'the state does not describe the session: {state}')
    watchdog = wait_for(lambda: watchdogs_of(first.pid), LIMIT, 'the watchdog')[0]
    started.append(watchdog)
    print(f'session runs in pid {first.pid}, watched by pid {watchdog}; state {state["token"]}')

    os.kill(first.pid, signal.SIGSEGV)
    first.wait(timeout=LIMIT)
    if first.returncode != -signal.SIGSEGV:
        sys.exit(f'the program ended with {first.returncode}, not by SIGSEGV')
    found = glob.glob(os.path.join(home.reports, 'Cantavo-*.ips'))
    if len(found) != 1:
        sys.exit(f'expected one crash report, found {found}')

    reopened = wait_for(lambda: next((w for w in windows_named(display, ' pack ')
                                      if window_pid(display, w) not in (None, first.pid)), None),
                        LIMIT * 2, 'the reopened main window', home.log_text)
    second = window_pid(display, reopened)
    started.append(second)
    if '-CantavoCrashRestart' not in arguments_of(second):
        sys.exit(f'the reopened program was not marked as the watchdog\'s: {arguments_of(second)}')
    wait_for(lambda: gone(watchdog), LIMIT, 'the first watchdog to end')
    print(f'crashed: report {os.path.basename(found[0])}; the watchdog reopened it as pid {second}')

    # The new process says what it resumed, reopens the overlay and starts captions again.
    resumed = r'Restarted after a crash at .*; the session had run since \d\d:\d\d:\d\d; resuming ' \
              r'Audio Input, English \u2192 Spanish; subtitle overlay$'

    def resumed_session():
        lines = home.session_holding('Restarted after a crash at ')
        if not lines or not any('Pipeline started' in line for line in lines):
            return None
        return lines
    lines = wait_for(resumed_session, LIMIT * 2, 'the resumed session', home.log_text)
    if not any(re.search(resumed, line) for line in lines):
        sys.exit('the session log does not say what was resumed:\n' + '\n'.join(lines))
    if not any(line.endswith('] Crash resume: reopened the subtitle overlay') for line in lines):
        sys.exit('the session log does not say the overlay was reopened:\n' + '\n'.join(lines))
    wait_for(lambda: windows_named(display, '^Subtitle Overlay$'), LIMIT, 'the reopened subtitle overlay')
    rearmed = wait_for(lambda: (read_json(home.state) or {}).get('pid') == second, LIMIT,
                       'the resumed session\'s own crash-resume state')
    second_watchdog = wait_for(lambda: watchdogs_of(second), LIMIT, 'the resumed session\'s watchdog')[0]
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
    wait_for(translated, LIMIT, 'a translated line in the resumed session', home.log_text)
    time.sleep(1)  # the windows draw the new line on their next turn
    base, extension = os.path.splitext(picture)
    screenshot(display, base + '-overlay' + extension)
    # The overlay covers the screen; closed, the main window shows the operator's notice.
    press(display, reopened, 'ctrl+shift+o')
    wait_for(lambda: not windows_named(display, '^Subtitle Overlay$'), LIMIT, 'the overlay to close')
    xdotool(display, 'windowsize', '--sync', reopened, '1500', '950')
    time.sleep(1)  # the window draws its new size on its next turns
    screenshot(display, picture)

    # A normal quit: the state goes and the second watchdog ends without reopening anything.
    os.kill(second, signal.SIGTERM)
    wait_for(lambda: gone(second), LIMIT, 'the resumed program to end')
    wait_for(lambda: gone(second_watchdog), LIMIT, 'the second watchdog to end')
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
        server.terminate()
        server.wait()
        pulse.end()


main()
