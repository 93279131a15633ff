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
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (LIMIT, Run, app_log, librivox, logs_folder, main_window, prepare_home, read_logs,  # noqa: E402
                      saved_subtitles, session_lines, translations_settled, wait_for, wait_for_session, xdotool)

GRACE = 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F'
HOPE = '0C247A3E-C36C-495A-93FC-E621E1F86E5F'
OLD_LOGS = 'Deleted 2 old logs (sent over 30 days ago, or older than 60 days; App.log copies after 7)'
OLD_RECORDING = 'Deleted 1 recording (0 MB): older than 30 days, or to keep 10.0 GB of the disk free'


def touch(path, when):
    """Makes the file (and its folder) and dates it as `touch -d` does."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'ab'):
        pass
    subprocess.run(['touch', '-d', when, path], check=True, timeout=LIMIT)


def prepare(home):
    prepare_home(home, saveSubtitles=True, recordAudio=True)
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
    [wav] = librivox(1)

    with Run(program, scratch, home, suppressions) as run:
        run.start('--input', 'mic', '--from', 'en', '--to', 'es', '--autostart')
        title = xdotool(run.display, 'getwindowname', main_window(run.display)).strip()
        if ' \u00b7 Grace \u00b7 ' not in title:
            sys.exit(f'the main window does not name the group in use: {title!r}')
        wait_for_session(home)
        # A recording of 40 days ago appears while the session runs: the session's end removes it.
        touch(late, '40 days ago')
        run.pulse.play(wav)
        wait_for('the line to be translated', lambda: translations_settled(home, 1), LIMIT, lambda: read_logs(home))
        run.terminate()

    path, captions = saved_subtitles(home)
    if not path.startswith(os.path.join(documents, 'Grace') + '/'):
        sys.exit(f'expected the SRT file in Grace\'s folder, found {path}')
    if not captions:
        sys.exit('the SRT file holds no captions')
    recordings = glob.glob(os.path.join(documents, '**/*.wav'), recursive=True)
    folder = os.path.dirname(path)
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
