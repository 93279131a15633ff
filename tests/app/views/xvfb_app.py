"""The real program on a private X server: starting the server, the program's home and environment,
a run of it beside a private sound server, key presses and window look-ups, waiting on its
progress, its logs and the captions it saves. Shared by the tests that run the program.
"""
import glob
import json
import os
import re
import signal
import subprocess
import sys
import time

import srt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support'))
from pulse_server import Pulse  # noqa: E402
from xvfb_server import start_x  # noqa: E402

LIMIT = 120  # seconds any one step may take on a loaded machine
# The privacy agreement's version the program asks for before it starts captions by itself.
PRIVACY_VERSION = '2026-12-08'
# Recorded English speech (Debian's pocketsphinx-testdata).
LIBRIVOX = '/usr/share/pocketsphinx/test/data/librivox'
# The main window's size where a test reads it, on the 1600x1000 screen.
WINDOW_SIZE = (1500, 950)
# Common short words of Spanish: a caption line made by the English to Spanish engine holds some.
SPANISH = {'el', 'la', 'los', 'las', 'de', 'que', 'y', 'en', 'un', 'una', 'no', 'su', 'es', 'por', 'con', 'para',
           'del', 'lo', 'se', 'al', 'muy', 'pero', 'como', 'más', 'le', 'sus', 'fue', 'hasta', 'hombre'}


def environment(display, home, suppressions, sound_server=None):
    """The program's environment: its home, the X server and, when given, the sound server."""
    # No session bus either, as on a computer without a desktop session: the program must not
    # start one of its own.
    env = {k: v for k, v in os.environ.items()
           if k not in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS')}
    env.update({
        'DISPLAY': display,
        'HOME': home,
        'XDG_CONFIG_HOME': os.path.join(home, '.config'),
        'XDG_CACHE_HOME': os.path.join(home, '.cache'),
        'XDG_DATA_HOME': os.path.join(home, '.local/share'),
        'XDG_DOCUMENTS_DIR': os.path.join(home, 'Documents'),
        'XDG_RUNTIME_DIR': home,
        # Qt's connection to the session bus (a library's own allocation) is kept for the process.
        'LSAN_OPTIONS': 'suppressions=' + suppressions,
    })
    if sound_server:
        env['PULSE_SERVER'] = sound_server
        # No OpenGL: Mesa's software renderer, unloaded at exit, would leave its name table to the
        # leak checker, and nothing here draws with it.
        env['QT_XCB_GL_INTEGRATION'] = 'none'
    return env


def prepare_home(home, **settings):
    """A home of the program's own whose settings accept the privacy agreement and hold `settings`."""
    os.makedirs(os.path.join(home, '.config/Cantavo'))
    with open(os.path.join(home, '.config/Cantavo/settings.json'), 'w', encoding='utf-8') as out:
        json.dump({'privacyPolicyAccepted': PRIVACY_VERSION, **settings}, out)
    return home


def librivox(count):
    """The first `count` LibriVox recordings, by name."""
    wavs = sorted(glob.glob(os.path.join(LIBRIVOX, '*.wav')))[:count]
    if len(wavs) != count:
        sys.exit(f'the LibriVox recordings of pocketsphinx-testdata are missing from {LIBRIVOX}')
    return wavs


def end_all(app, server, pulse):
    """Ends what a test started, whatever state it stopped in: the program if it still runs, then
    the X server and the sound server (if there is one)."""
    if app and app.poll() is None:
        app.kill()
        app.wait()
    server.terminate()
    server.wait()
    if pulse:
        pulse.end()


class Run:
    """One run of the real program in `home` on a private X server and, unless `sound` is false, a
    private sound server (in scratch/pulse, made with `pulse_options`); what the program prints is
    kept in scratch/`output`. As a with-statement it ends what it started whatever state the test
    stopped in."""

    def __init__(self, program, scratch, home, suppressions, output='cantavo.log', sound=True, **pulse_options):
        self.program, self.home, self.suppressions = program, home, suppressions
        self.output = os.path.join(scratch, output)
        self.pulse = Pulse(os.path.join(scratch, 'pulse'), **pulse_options) if sound else None
        self.server, self.display = start_x()
        self.app = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        end_all(self.app, self.server, self.pulse)

    def start(self, *arguments, sound_server=None):
        """Starts the program with `arguments`, reaching the sound server at `sound_server`, else
        this run's own."""
        env = environment(self.display, self.home, self.suppressions,
                          sound_server or self.pulse.env['PULSE_SERVER'])
        with open(self.output, 'w') as output:
            self.app = subprocess.Popen([self.program, *arguments], env=env, stdout=output, stderr=output)
        return self.app

    def printed(self):
        with open(self.output, encoding='utf-8', errors='replace') as f:
            return f.read()

    def ended(self, context=''):
        """Waits for the program to end: the test fails, with what it printed, unless its status is 0."""
        self.app.wait(timeout=LIMIT)
        if self.app.returncode != 0:
            sys.exit(f'exit status {self.app.returncode}{context}; its output:\n{self.printed()}')

    def terminate(self, context=''):
        """Ends the program with SIGTERM, which it must answer with status 0."""
        self.app.send_signal(signal.SIGTERM)
        self.ended(context)


def wait_for(what, condition, seconds=LIMIT, explain=lambda: ''):
    """Polls `condition` until it answers something true, and gives that: the program's own
    progress, not a guess of how long it takes, decides when each step goes on. The time allowed
    runs until a look begins, not until its end: a look begun in time, and the first one begun
    after it, each count, however long a look at the screen takes on a loaded machine. On giving
    up, says what was waited for and `explain()`."""
    deadline = time.monotonic() + seconds
    while True:
        late = time.monotonic() > deadline
        result = condition()
        if result:
            return result
        if late:
            sys.exit(f'gave up waiting for {what}\n{explain()}')
        time.sleep(0.25)


def outliving(home, seconds=10):
    """The processes still running, `seconds` after the program ended, that it started (whatever
    has the program's HOME in its environment), as (pid, command line) pairs; each is ended by its
    pid before they are returned."""
    needle = ('HOME=' + home).encode() + b'\0'
    deadline = time.monotonic() + seconds
    while True:
        found = []
        for name in os.listdir('/proc'):
            if not name.isdigit():
                continue
            try:
                with open(f'/proc/{name}/environ', 'rb') as f:
                    if needle not in f.read():
                        continue
                with open(f'/proc/{name}/cmdline', 'rb') as f:
                    found.append((int(name), f.read().replace(b'\0', b' ').decode(errors='replace').strip()))
            except OSError:
                continue
        if not found or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    for pid, _ in found:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return found


def xdotool(display, *arguments):
    return subprocess.run(['xdotool', *arguments], env={**os.environ, 'DISPLAY': display}, check=True,
                          capture_output=True, text=True, timeout=LIMIT).stdout


def main_window(display, size=None):
    """The program's main window, the visible one whose title names the language pack, once it
    shows; given a size (width, height), made that size."""
    window = xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]
    if size:
        xdotool(display, 'windowsize', '--sync', window, *map(str, size))
    return window


def press(display, window, combination):
    """Keys pressed in a window: "ctrl+shift+o", "Escape"."""
    xdotool(display, 'windowfocus', '--sync', window)
    xdotool(display, 'key', '--clearmodifiers', combination)


def logs_folder(home):
    return os.path.join(home, '.local/share/Cantavo/Logs')


def app_log(home):
    logs = sorted(glob.glob(os.path.join(logs_folder(home), '* App.log')))
    if len(logs) != 1:
        sys.exit(f'expected one app log, found {logs}')
    with open(logs[0], encoding='utf-8') as f:
        return [line.split('] ', 1)[1].rstrip('\n') for line in f if line.startswith('[')]


def session_logs(home):
    """The session logs in the Logs folder (every log but the app logs), by name."""
    return sorted(p for p in glob.glob(os.path.join(logs_folder(home), '*.log')) if not p.endswith(' App.log'))


def read_logs(home):
    """Every log of the folder, each after its name: what a test that gives up shows."""
    text = ''
    for path in sorted(glob.glob(os.path.join(logs_folder(home), '*.log'))):
        with open(path, encoding='utf-8', errors='replace') as f:
            text += f'--- {os.path.basename(path)}\n' + f.read()
    return text


def session_lines(home):
    """The lines of this run's session log: the newest log named with a date as the program names
    them (the folder may keep others beside it, such as a log of last week)."""
    logs = [p for p in session_logs(home) if re.match(r'\d{4}-\d\d-\d\d \d{4} ', os.path.basename(p))]
    if not logs:
        return []
    with open(logs[-1], encoding='utf-8', errors='replace') as f:
        return f.read().splitlines()


def wait_for_session(home, line='Pipeline started', seconds=LIMIT * 2, what='the session to start'):
    """Waits for the session log to hold `line` (the session starts once the engines are ready),
    and gives its lines."""
    def started():
        lines = session_lines(home)
        return lines if any(line in entry for entry in lines) else None
    return wait_for(what, started, seconds, lambda: read_logs(home))


def translations_settled(home, utterances):
    """At least `utterances` lines recognized, the pipeline hearing silence again (nothing left
    to commit), and every line recognized so far translated."""
    lines = session_lines(home)
    committed = sum('Utterance committed' in line for line in lines)
    translated = sum(' \u21d2 ' in line for line in lines)
    levels = [line for line in lines if 'Pipeline audio peak' in line]
    quiet = bool(levels) and ' speech 0% ' in levels[-1]
    return committed >= utterances and quiet and translated >= committed


def saved_subtitles(home, explain=lambda: ''):
    """The one SRT file in the documents folder, and its captions as Python's srt module parses
    them; the test fails unless there is exactly one."""
    files = glob.glob(os.path.join(home, 'Documents/Cantavo/**/*.srt'), recursive=True)
    if len(files) != 1:
        sys.exit(f'expected one SRT file, found {files}\n{explain()}')
    with open(files[0], encoding='utf-8') as f:
        return files[0], list(srt.parse(f.read()))
