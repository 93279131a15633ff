#!/usr/bin/python3
"""The session log's minute lines in the real program: on a private X server and a private
PulseAudio server, started with "--input mic --from en --to es --autostart" in a home of its own,
the program captions recorded LibriVox speech played in the first minute of the session. Once the
sound check has measured that minute, the log's "Sound: " line for it counts what recognition
published in it (as many captions and characters as the log's "Utterance committed" lines say)
and is not marked as written before recognition caught up.

Usage: minute_lines.py <cantavo> <scratch folder> <LeakSanitizer suppressions>
"""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_captions import LIBRIVOX, PRIVACY_VERSION, read_logs, session_lines, wait_for  # noqa: E402
from xvfb_app import LIMIT, end_all, environment, start_x, xdotool  # noqa: E402
from pulse_server import Pulse  # noqa: E402

MINUTE = re.compile(r'Sound: .* \u00b7 captions (\d+), (\d+) chars, (\d+) empty')
COMMITTED = re.compile(r'Utterance committed \((\d+) chars\)')


def main():
    program, scratch, suppressions = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, 'home')
    os.makedirs(os.path.join(home, '.config/Cantavo'))
    with open(os.path.join(home, '.config/Cantavo/settings.json'), 'w') as out:
        json.dump({'privacyPolicyAccepted': PRIVACY_VERSION}, out)
    wavs = sorted(glob.glob(os.path.join(LIBRIVOX, '*.wav')))[:4]
    if len(wavs) != 4:
        sys.exit(f'the LibriVox recordings of pocketsphinx-testdata are missing from {LIBRIVOX}')

    pulse = Pulse(os.path.join(scratch, 'pulse'))
    server, display = start_x()
    app = None
    output = os.path.join(scratch, 'cantavo.log')
    try:
        env = environment(display, home, suppressions)
        env['PULSE_SERVER'] = pulse.env['PULSE_SERVER']
        # No OpenGL: Mesa's name table, unloaded at exit, would count as a leak (see live_captions.py).
        env['QT_XCB_GL_INTEGRATION'] = 'none'
        with open(output, 'w') as app_output:
            app = subprocess.Popen([program, '--input', 'mic', '--from', 'en', '--to', 'es', '--autostart'],
                                   env=env, stdout=app_output, stderr=app_output)
        xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ')
        wait_for(lambda: any('Pipeline started' in line for line in session_lines(home)), LIMIT * 2,
                 'the session to start', lambda: read_logs(home))
        for wav in wavs:
            pulse.play(wav)
        # The sound check ends the first minute after 60 s of audio; its line waits for recognition.
        minute = wait_for(lambda: next((line for line in session_lines(home) if MINUTE.search(line)), None),
                          LIMIT * 2, 'the first minute line', lambda: read_logs(home))
        app.send_signal(signal.SIGTERM)
        app.wait(timeout=LIMIT)
        if app.returncode != 0:
            with open(output, encoding='utf-8', errors='replace') as f:
                sys.exit(f'exit status {app.returncode}; its output:\n{f.read()}')
    finally:
        end_all(app, server, pulse)

    lines = session_lines(home)
    # Every line was heard in the first minute: the speech was played as the session began.
    committed = [int(m.group(1)) for m in map(COMMITTED.search, lines) if m]
    captions, chars, _ = (int(n) for n in MINUTE.search(minute).groups())
    print(minute)
    if not committed:
        sys.exit('no caption line was committed:\n' + '\n'.join(lines))
    if (captions, chars) != (len(committed), sum(committed)):
        sys.exit(f'the minute line counts {captions} captions of {chars} chars, the log committed '
                 f'{len(committed)} of {sum(committed)}:\n' + '\n'.join(lines))
    if 'recognition behind' in minute:
        sys.exit('the minute line was written before recognition settled the minute:\n' + '\n'.join(lines))
    print(f'minute 1 counts {captions} captions of {chars} chars, as committed')


if __name__ == '__main__':
    main()
