"""The real program on a private X server: starting the server, the program's environment, key
presses and window look-ups, and the program's app log. Shared by the tests that run the program.
"""
import glob
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support'))
from xvfb_server import start_x  # noqa: E402

LIMIT = 120  # seconds any one step may take on a loaded machine


def environment(display, home, suppressions):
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
    return env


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


def end_all(app, server, pulse):
    """Ends what a test started, whatever state it stopped in: the program if it still runs, then
    the X server and the sound server."""
    if app and app.poll() is None:
        app.kill()
        app.wait()
    server.terminate()
    server.wait()
    pulse.end()


def app_log(home):
    logs = sorted(glob.glob(os.path.join(home, '.local/share/Cantavo/Logs/* App.log')))
    if len(logs) != 1:
        sys.exit(f'expected one app log, found {logs}')
    with open(logs[0], encoding='utf-8') as f:
        return [line.split('] ', 1)[1].rstrip('\n') for line in f if line.startswith('[')]
