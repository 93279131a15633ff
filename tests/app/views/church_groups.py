#!/usr/bin/python3
"""Church groups and the cleanup of old files in the real program: a home of its own holds two
church groups, "Grace" in use and "Hope", old session logs and an app-log copy, and old recordings.
Started with "--input mic --from en --to es --autostart" on a private X server and sound server, it
captions recorded speech; SIGTERM ends it with status 0.

What must follow: the window's title names the group in use; the session's folder, with its SRT
file and its recording, is in Grace's documents folder; the launch deleted the old logs and the old
recording and said so at the head of the session log; a recording dated 40 days back that appeared
during the session was deleted when the session ended, while the session's own recording stayed,
and the app log says so.

Usage: church_groups.py <cantavo> <scratch folder> <LeakSanitizer suppressions>
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import srt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_captions import LIBRIVOX, PRIVACY_VERSION, logs_folder, read_logs, wait_for  # noqa: E402
from xvfb_app import LIMIT, app_log, end_all, environment, start_x, xdotool  # noqa: E402
from pulse_server import Pulse  # noqa: E402

GRACE = 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F'
HOPE = '0C247A3E-C36C-495A-93FC-E621E1F86E5F'
OLD_LOGS = 'Deleted 2 old logs (sent over 30 days ago, or older than 60 days; App.log copies after 7)'
OLD_RECORDING = 'Deleted 1 recording (0 MB): older than 30 days, or to keep 10.0 GB of the disk free'


def session_lines(home):
    """The lines of this run's session log: the newest log named with a date (a log of last week
    stays in the folder beside it)."""
    logs = sorted(p for p in glob.glob(os.path.join(logs_folder(home), '* Audio Input.log')))
    if not logs:
        return []
    with open(logs[-1], encoding='utf-8', errors='replace') as f:
        return f.read().splitlines()


def translated(home):
    """A line recognized, the pipeline hearing silence again, and every line so far translated."""
    lines = session_lines(home)
    committed = sum('Utterance committed' in line for line in lines)
    levels = [line for line in lines if 'Pipeline audio peak' in line]
    quiet = bool(levels) and ' speech 0% ' in levels[-1]
    return committed >= 1 and quiet and sum(' \u21d2 ' in line for line in lines) >= committed


def touch(path, when):
    """Makes the file (and its folder) and dates it as `touch -d` does."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'ab'):
        pass
    subprocess.run(['touch', '-d', when, path], check=True, timeout=LIMIT)


def prepare(home):
    os.makedirs(os.path.join(home, '.config/Cantavo'))
    with open(os.path.join(home, '.config/Cantavo/settings.json'), 'w') as out:
        json.dump({'privacyPolicyAccepted': PRIVACY_VERSION, 'saveSubtitles': True, 'recordAudio': True}, out)
    support = os.path.join(home, '.local/share/Cantavo')
    os.makedirs(support)
    with open(os.path.join(support, 'groups.json'), 'w') as out:
        json.dump({'groups': [{'id': GRACE, 'name': 'Grace'}, {'id': HOPE, 'name': 'Hope'}], 'inUse': GRACE}, out)
    logs = logs_folder(home)
    touch(os.path.join(logs, '2020-01-05 1000 Audio Input.log'), 'now')
    touch(os.path.join(logs, 'Notes App.log'), '8 days ago')
    touch(os.path.join(logs, 'Last week.log'), '8 days ago')
    touch(os.path.join(home, 'Documents/Cantavo/Hope/Recordings/Old.wav'), '40 days ago')


def main():
    program, scratch, suppressions = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, 'home')
    prepare(home)
    documents = os.path.join(home, 'Documents/Cantavo')
    late = os.path.join(documents, '2025-01-05 1000 Audio Input', 'Late.wav')
    wav = sorted(glob.glob(os.path.join(LIBRIVOX, '*.wav')))[:1]
    if not wav:
        sys.exit(f'the LibriVox recordings of pocketsphinx-testdata are missing from {LIBRIVOX}')

    pulse = Pulse(os.path.join(scratch, 'pulse'))
    server, display = start_x()
    app = None
    output = os.path.join(scratch, 'cantavo.log')
    try:
        env = environment(display, home, suppressions)
        env['PULSE_SERVER'] = pulse.env['PULSE_SERVER']
        env['QT_XCB_GL_INTEGRATION'] = 'none'
        with open(output, 'w') as app_output:
            app = subprocess.Popen([program, '--input', 'mic', '--from', 'en', '--to', 'es', '--autostart'],
                                   env=env, stdout=app_output, stderr=app_output)
        window = xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]
        title = xdotool(display, 'getwindowname', window).strip()
        if ' \u00b7 Grace \u00b7 ' not in title:
            sys.exit(f'the main window does not name the group in use: {title!r}')
        wait_for(lambda: any('Pipeline started' in line for line in session_lines(home)), LIMIT * 2,
                 'the session to start', lambda: read_logs(home))
        # A recording of 40 days ago appears while the session runs: the session's end removes it.
        touch(late, '40 days ago')
        pulse.play(wav[0])
        wait_for(lambda: translated(home), LIMIT, 'the line to be translated', lambda: read_logs(home))
        app.send_signal(signal.SIGTERM)
        app.wait(timeout=LIMIT)
        if app.returncode != 0:
            with open(output, encoding='utf-8', errors='replace') as f:
                sys.exit(f'exit status {app.returncode}; its output:\n{f.read()}')
    finally:
        end_all(app, server, pulse)

    subtitles = glob.glob(os.path.join(documents, '**/*.srt'), recursive=True)
    if len(subtitles) != 1 or not subtitles[0].startswith(os.path.join(documents, 'Grace') + '/'):
        sys.exit(f'expected one SRT file in Grace\'s folder, found {subtitles}')
    with open(subtitles[0], encoding='utf-8') as f:
        if not list(srt.parse(f.read())):
            sys.exit('the SRT file holds no captions')
    recordings = glob.glob(os.path.join(documents, '**/*.wav'), recursive=True)
    folder = os.path.dirname(subtitles[0])
    if not recordings or any(os.path.dirname(r) != folder for r in recordings):
        sys.exit(f'expected only the session\'s own recording, beside its subtitles in {folder}: {recordings}')

    lines = session_lines(home)
    for line in (OLD_LOGS, OLD_RECORDING):
        if not any(l.endswith('] ' + line) for l in lines):
            sys.exit(f'the session log does not say "{line}":\n' + '\n'.join(lines[:40]))
    left = sorted(os.path.basename(p) for p in glob.glob(os.path.join(logs_folder(home), '*.log')))
    for gone in ('2020-01-05 1000 Audio Input.log', 'Notes App.log'):
        if gone in left:
            sys.exit(f'{gone} is still in the Logs folder: {left}')
    if 'Last week.log' not in left:
        sys.exit(f'a log of last week was deleted: {left}')
    if os.path.exists(late) or os.path.exists(os.path.join(documents, 'Hope/Recordings/Old.wav')):
        sys.exit('an old recording is still there')
    after = app_log(home)
    if OLD_RECORDING not in after:
        sys.exit('the app log does not tell of the recording deleted at the session\'s end:\n' + '\n'.join(after))
    print(f'subtitles and recording in {os.path.relpath(folder, home)}; old logs and recordings deleted')


if __name__ == '__main__':
    main()
