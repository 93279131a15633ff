#!/usr/bin/python3
"""The real program on a private X server: it opens its main window without the web engine (which
loads only for a web video), and Ctrl+Q, closing its last window (Ctrl+W) and SIGTERM each end it
with status 0 after "Quitting" in its app log, leaving no process of its own behind (on a computer
without a session bus, none started for it).

Usage: window_quit.py <cantavo> <scratch folder> <LeakSanitizer suppressions> [<picture>]

Xvfb picks a free display number itself (-displayfd); every process started here is ended by its
pid. With a picture path, the screen holding the window is saved there (ffmpeg's x11grab).
"""
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, app_log, environment, main_window, outliving, prepare_home, press, start_x, xdotool  # noqa: E402
from captured import Captured  # noqa: E402
from screen_words import screenshot  # noqa: E402

program, scratch, suppressions = sys.argv[1:4]
picture = sys.argv[4] if len(sys.argv) > 4 else None


def run(display, name, end):
    home = os.path.join(scratch, name)
    shutil.rmtree(home, ignore_errors=True)
    prepare_home(home)
    app = Captured([program], env=environment(display, home, suppressions))
    try:
        window = main_window(display)
        title = xdotool(display, 'getwindowname', window).strip()
        if not title.startswith('Cantavo '):
            sys.exit(f'{name}: the main window is titled {title!r}')
        web = web_engine_libraries(app.pid)
        if web:
            sys.exit(f'{name}: the web engine is loaded with no web video shown: {web}')
        if picture and name == 'ctrl-q':
            os.makedirs(os.path.dirname(picture), exist_ok=True)
            screenshot(display, picture)
        end(app, window)
        out, err = app.communicate(timeout=LIMIT)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    if app.returncode != 0:
        sys.exit(f'{name}: exit status {app.returncode}\n{err}')
    left = outliving(home)
    if left:
        sys.exit(f'{name}: processes outlived the program: {left}')
    lines = app_log(home)
    if 'Quit requested' not in lines or 'Quitting' not in lines or lines.index('Quit requested') > lines.index('Quitting'):
        sys.exit(f'{name}: the app log lacks "Quit requested" then "Quitting":\n' + '\n'.join(lines))
    print(f'{name}: ended with 0 after "Quitting"')


def web_engine_libraries(pid):
    """The web engine's libraries and OpenGL drivers the process has mapped."""
    with open(f'/proc/{pid}/maps', encoding='utf-8') as maps:
        paths = {line.split()[-1] for line in maps if '/' in line}
    return sorted(p for p in paths if 'libQt6WebEngine' in p or p.endswith('_dri.so') or 'libLLVM' in p)


def keys(display, combination):
    def end(app, window):
        press(display, window, combination)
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
