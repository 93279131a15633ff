#!/usr/bin/python3
"""The upload queue in the real program on a private X server: a home whose queue folder holds two
"report" jobs left by an earlier run (a kind nothing sends in this build yet), a file that is not a job
and a job file named after another job. The main window's status bar says "2 item(s) waiting ..."
(to be sent, or for the internet when this machine has no way out), read back with tesseract in a
picture of the screen; after SIGTERM every file of the folder is as it was, the jobs still private.

Usage: upload_queue.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <picture>

Every process started here is ended by its pid.
"""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, environment, start_x, xdotool  # noqa: E402
from captured import Captured  # noqa: E402
from screen_words import screenshot, text_of, words  # noqa: E402

program, scratch, suppressions, picture = sys.argv[1:5]
FIRST = 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F'
SECOND = '0C247A3E-C36C-495A-93FC-E621E1F86E5F'
OTHER = '93FC0C24-C36C-495A-7A3E-E621E1F86E5F'


def job(identifier, created):
    return json.dumps({'id': identifier, 'kind': 'report', 'created': created, 'attempts': 2,
                       'nextAttempt': created + 300, 'payload': 'bG9n'})


def write(path, text, mode=0o600):
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    os.chmod(path, mode)


home = os.path.join(scratch, 'home')
shutil.rmtree(home, ignore_errors=True)
outbox = os.path.join(home, '.local/share/Cantavo/Outbox')
os.makedirs(outbox, mode=0o700)
files = {
    f'{FIRST}.json': job(FIRST, 788000000.5),
    f'{SECOND}.json': job(SECOND, 788000100.5),
    'notes.json': '{"id": ',
    f'{OTHER}.json': job(FIRST, 788000200.5),
}
for name, text in files.items():
    write(os.path.join(outbox, name), text)

server, display = start_x()
app = None
try:
    app = Captured([program], env=environment(display, home, suppressions))
    xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ')
    os.makedirs(os.path.dirname(picture), exist_ok=True)
    deadline = time.monotonic() + LIMIT
    while True:
        screenshot(display, picture)
        seen = text_of(words(picture))
        if '2 item(s) waiting' in seen:
            break
        if time.monotonic() > deadline:
            sys.exit(f'the window does not say that 2 items wait: {seen!r}')
        time.sleep(1)
    if '3 item(s)' in seen:
        sys.exit(f'a file that is not a job of its own name was counted: {seen!r}')
    app.send_signal(signal.SIGTERM)
    out, err = app.communicate(timeout=LIMIT)
    if app.returncode != 0:
        sys.exit(f'exit status {app.returncode}\n{err}')
finally:
    if app and app.poll() is None:
        app.kill()
        app.wait()
    server.terminate()
    server.wait()

left = sorted(n for n in os.listdir(outbox) if n != 'Failed')
if left != sorted(files):
    sys.exit(f'the queue folder changed: {left}')
for name, text in files.items():
    path = os.path.join(outbox, name)
    with open(path, encoding='utf-8') as f:
        if f.read() != text:
            sys.exit(f'{name} changed')
    if stat.S_IMODE(os.stat(path).st_mode) != 0o600:
        sys.exit(f'{name} is no longer private')
print('two jobs waiting, shown and kept: ' + seen[seen.index('2 item(s)'):][:60])
