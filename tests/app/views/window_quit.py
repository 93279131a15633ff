#!/usr/bin/python3
"""The real program on a private X server: it opens its main window, and Ctrl+Q, closing its last
window (Ctrl+W) and SIGTERM each end it with status 0 after "Quitting" in its app log.

Usage: window_quit.py <cantavo> <scratch folder> <LeakSanitizer suppressions> [<picture>]

Xvfb picks a free display number itself (-displayfd); every process started here is ended by its
pid. With a picture path, the screen holding the window is saved there (ffmpeg's x11grab).
"""
import glob
import os
import shutil
import signal
import subprocess
import sys

program, scratch, suppressions = sys.argv[1:4]
picture = sys.argv[4] if len(sys.argv) > 4 else None
LIMIT = 120  # seconds any one step may take on a loaded machine


def start_x():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1600x1000x24', '-nolisten',
                               'tcp'], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(read_end, 16)
        if not chunk:
            server.kill()
            server.wait()
            sys.exit('Xvfb did not start')
        number += chunk
    os.close(read_end)
    return server, ':' + number.decode().strip()


def environment(display, home):
    env = {k: v for k, v in os.environ.items() if k not in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY')}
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


def xdotool(display, *arguments):
    return subprocess.run(['xdotool', *arguments], env={**os.environ, 'DISPLAY': display}, check=True,
                          capture_output=True, text=True, timeout=LIMIT).stdout


def app_log(home):
    logs = sorted(glob.glob(os.path.join(home, '.local/share/Cantavo/Logs/* App.log')))
    if len(logs) != 1:
        sys.exit(f'expected one app log, found {logs}')
    with open(logs[0], encoding='utf-8') as f:
        return [line.split('] ', 1)[1].rstrip('\n') for line in f if line.startswith('[')]


def run(display, name, end):
    home = os.path.join(scratch, name)
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    app = subprocess.Popen([program], env=environment(display, home), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
    try:
        # The main window is the visible one whose title names the language pack.
        window = xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]
        title = xdotool(display, 'getwindowname', window).strip()
        if not title.startswith('Cantavo '):
            sys.exit(f'{name}: the main window is titled {title!r}')
        if picture and name == 'ctrl-q':
            subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                            '-i', display, '-frames:v', '1', picture], check=True, timeout=LIMIT)
        end(app, window)
        out, err = app.communicate(timeout=LIMIT)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    if app.returncode != 0:
        sys.exit(f'{name}: exit status {app.returncode}\n{err}')
    lines = app_log(home)
    if 'Quit requested' not in lines or 'Quitting' not in lines or lines.index('Quit requested') > lines.index('Quitting'):
        sys.exit(f'{name}: the app log lacks "Quit requested" then "Quitting":\n' + '\n'.join(lines))
    print(f'{name}: ended with 0 after "Quitting"')


def keys(display, combination):
    def end(app, window):
        xdotool(display, 'windowfocus', '--sync', window)
        xdotool(display, 'key', '--clearmodifiers', combination)
    return end


def terminate(app, window):
    app.send_signal(signal.SIGTERM)


server, display = start_x()
try:
    run(display, 'ctrl-q', keys(display, 'ctrl+q'))
    run(display, 'last-window', keys(display, 'ctrl+w'))
    run(display, 'sigterm', terminate)
finally:
    server.terminate()
    server.wait()
