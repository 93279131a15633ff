#!/usr/bin/python3
"""The send-logs reminder in the real program on a private X server, signed in at the service
double with the privacy agreement accepted and session logs never decided: a captioning session of
three minutes and more (LibriVox speech played into a private PulseAudio server, "--input mic
--from en --to es --autostart") ends with Stop, and the main window asks "Help improve Cantavo"
(read back with tesseract). Return answers "Turn On": the settings file then has session logs on
and the reminder done, and the session's log reaches the double under its own name, as kept but with the
home folder written "~", and no request names the home folder.

Usage: logs_reminder.py <cantavo> <service_double> <scratch folder> <LeakSanitizer suppressions> <picture folder>

Every process started here is ended by its pid.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (LIMIT, WINDOW_SIZE, Run, app_log, librivox, main_window, prepare_home,  # noqa: E402
                      read_logs, session_logs, translations_settled, wait_for, wait_for_session, xdotool)
from screen_words import click, find, look, text_of  # noqa: E402

program, double_program, scratch, suppressions, pictures = sys.argv[1:6]
TITLE = 'Help improve Cantavo'
SESSION = 180  # seconds: a shorter session is not asked about


def program_folder(base, authorities):
    """The build's executables in a folder of their own, with properties that name the double."""
    folder = os.path.join(scratch, 'program')
    os.makedirs(folder)
    built = os.path.dirname(program)
    for name in ('cantavo', 'cantavo-app', 'alert.wav'):
        if os.path.exists(os.path.join(built, name)):
            os.link(os.path.join(built, name), os.path.join(folder, name))
    with open(os.path.join(folder, 'cantavo.properties'), 'w', encoding='utf-8') as f:
        f.write(f'CVApiURL={base}\nCVApiAuthorities={authorities}\n')
    return os.path.join(folder, 'cantavo')


def requests(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding='utf-8') as f:
        return [json.loads(line) for line in f if line.strip()]


def settings(home):
    with open(os.path.join(home, '.config/Cantavo/settings.json'), encoding='utf-8') as f:
        return json.load(f)


def main():
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    os.makedirs(pictures, exist_ok=True)
    log = os.path.join(scratch, 'requests.log')
    double = subprocess.Popen([double_program, log], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        base = double.stdout.readline().strip()
        authorities = double.stdout.readline().strip()
        if not base.startswith('https://127.0.0.1:'):
            sys.exit(f'the service double did not start: {base!r}')
        executable = program_folder(base, authorities)
        # Signed in before: the account this computer keeps, and the device token in its file.
        account = json.dumps({'accountID': 'acc-1', 'email': 'pastor@example.org', 'signedIn': '2026-12-01T10:00:00Z'})
        home = prepare_home(os.path.join(scratch, 'home'), saveSubtitles=True,
                            cantavoAccount={'base64': base64.b64encode(account.encode()).decode()})
        token = os.path.join(home, '.local/share/Cantavo/device-token')
        os.makedirs(os.path.dirname(token), mode=0o700)
        fd = os.open(token, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, b'device-token-of-the-test')
        os.close(fd)

        with Run(executable, scratch, home, suppressions) as run:
            run.start('--input', 'mic', '--from', 'en', '--to', 'es', '--autostart')
            main_window(run.display, WINDOW_SIZE)
            wait_for_session(home)
            started = time.monotonic()
            for wav in librivox(2):
                run.pulse.play(wav)
            wait_for('the lines to be translated', lambda: translations_settled(home, 1), LIMIT,
                     lambda: read_logs(home))
            time.sleep(max(0.0, SESSION + 3 - (time.monotonic() - started)))

            running = os.path.join(pictures, 'xvfb-logs-reminder-running.png')
            # The Stop button's white text on red does not read; it is the button above "Elapsed".
            elapsed = wait_for('the Stop button', lambda: find(look(run.display, running),
                                                               lambda w: w['x'] < 300 and w['text'] == 'Elapsed'))
            click(run.display, (elapsed[0], elapsed[1] - 32))
            asked = os.path.join(pictures, 'xvfb-logs-reminder.png')
            found = wait_for(f'the question "{TITLE}"', lambda: (lambda seen: seen if 'improve' in text_of(seen) else
                                                                 None)(look(run.display, asked)),
                             LIMIT, lambda: read_logs(home))
            seen = text_of(found)
            for words in ('Turn On', 'Not Now', 'Ask Again', 'Session logs'):
                if words not in seen:
                    sys.exit(f'the question lacks "{words}": {seen!r}')
            # The question is the window with the focus; Return is its default button, Turn On.
            xdotool(run.display, 'key', '--clearmodifiers', 'Return')
            wait_for('session logs turned on', lambda: settings(home).get('uploadSessionLogs') is True, LIMIT,
                     lambda: read_logs(home))
            uploads = wait_for('the session log at the service', lambda: [
                r for r in requests(log) if r['method'] == 'PUT' and r['path'].startswith('v1/uploads/log/') and
                r['path'].endswith('.log')], LIMIT, lambda: read_logs(home))
            after = os.path.join(pictures, 'xvfb-logs-reminder-answered.png')
            if 'improve' in text_of(look(run.display, after)):
                sys.exit('the question is still shown after Turn On')
            run.terminate()

        stored = settings(home)
        if stored.get('sendLogsReminderDone') is not True or 'sendLogsReminderLastAsked' not in stored:
            sys.exit(f'the reminder did not store its answer: {stored}')
        name = urllib.parse.unquote(uploads[0]['path'][len('v1/uploads/log/'):])
        logs = [os.path.basename(p) for p in session_logs(home)]
        if name not in logs:
            sys.exit(f'the upload {name!r} is none of the session logs {logs}')
        body = uploads[0]['body']
        with open(os.path.join(home, '.local/share/Cantavo/Logs', name), encoding='utf-8') as f:
            kept = f.read()
        if any(home in r['body'] for r in requests(log)):
            sys.exit('a request names the home folder')
        if body != kept.replace(home, '~'):
            sys.exit(f'the uploaded log is not the kept one with the home folder masked: {body[:400]!r}')
        lines = '\n'.join(app_log(home) + [line for path in session_logs(home) for line in open(path, encoding='utf-8')])
        for line in ('Send session logs turned on from the reminder', f'Uploaded {name} ('):
            if line not in lines:
                sys.exit(f'no line "{line}" in the logs')
        print(f'asked after {SESSION} s; turned on; {name} sent masked')
    finally:
        double.stdin.close()
        double.wait(timeout=LIMIT)


main()
