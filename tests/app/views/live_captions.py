#!/usr/bin/python3
"""Live captions end to end: the real program on a private X server, listening to a private
PulseAudio server whose default input is a source over the null sink's monitor, started with
"--input mic --from en --to es --autostart" in a home of its own where the privacy agreement is
accepted and subtitles are saved. Recorded LibriVox speech is played into the sink; once the
session log holds the translated lines, a screenshot of the window shows caption lines that
tesseract reads; SIGTERM ends the program with status 0; the session folder holds an SRT file of
Spanish captions that Python's srt module parses, and the session log counts the speech as English.

The home also holds a Bible of the program's format, so the verse queue shows above the captions
in the real window; tesseract reads its column titles in the screenshot too.

Usage: live_captions.py <cantavo> <scratch folder> <LeakSanitizer suppressions> <picture>
"""
import glob
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

import srt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, end_all, environment, start_x, xdotool  # noqa: E402
from pulse_server import Pulse  # noqa: E402

LIBRIVOX = '/usr/share/pocketsphinx/test/data/librivox'
# The privacy agreement's version the program asks for.
PRIVACY_VERSION = '2026-12-08'
# Common short words of Spanish: a caption line made by the English to Spanish engine holds some.
SPANISH = {'el', 'la', 'los', 'las', 'de', 'que', 'y', 'en', 'un', 'una', 'no', 'su', 'es', 'por', 'con', 'para',
           'del', 'lo', 'se', 'al', 'muy', 'pero', 'como', 'más', 'le', 'sus', 'fue', 'hasta', 'hombre'}


def wait_for(done, seconds, what, explain=lambda: ''):
    """Polls `done` (every quarter second) until it answers something true; the program's own
    progress, not a guess of how long it takes, decides when each step goes on."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = done()
        if value:
            return value
        time.sleep(0.25)
    sys.exit(f'gave up waiting for {what}\n{explain()}')


def write_bible(path):
    """An English Bible of the program's format (John 3:16-18), as the operator copies one in."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rows = [(43, 3, 16, 'For God so loved the world, that he gave his only begotten Son.'),
            (43, 3, 17, 'For God sent not his Son into the world to condemn the world.'),
            (43, 3, 18, 'He that believeth on him is not condemned.')]
    with sqlite3.connect(path) as db:
        db.execute('CREATE TABLE Bible (id INTEGER, book INTEGER, chapter INTEGER, verse INTEGER, btext VARCHAR)')
        db.executemany('INSERT INTO Bible VALUES (?, ?, ?, ?, ?)', [(i + 1, *row) for i, row in enumerate(rows)])
        db.execute('CREATE INDEX Bindex ON Bible (book ASC, chapter ASC, verse ASC)')
    db.close()


def logs_folder(home):
    return os.path.join(home, '.local/share/Cantavo/Logs')


def session_logs(home):
    return [p for p in glob.glob(os.path.join(logs_folder(home), '*.log')) if not p.endswith(' App.log')]


def read_logs(home):
    text = ''
    for path in sorted(glob.glob(os.path.join(logs_folder(home), '*.log'))):
        with open(path, encoding='utf-8', errors='replace') as f:
            text += f'--- {os.path.basename(path)}\n' + f.read()
    return text


def session_lines(home):
    logs = session_logs(home)
    if not logs:
        return []
    with open(logs[0], encoding='utf-8', errors='replace') as f:
        return f.read().splitlines()


def translations_settled(home, utterances):
    """At least `utterances` lines recognized, the pipeline hearing silence again (nothing left
    to commit), and every line recognized so far translated."""
    lines = session_lines(home)
    committed = sum('Utterance committed' in line for line in lines)
    translated = sum(' \u21d2 ' in line for line in lines)
    levels = [line for line in lines if 'Pipeline audio peak' in line]
    quiet = bool(levels) and ' speech 0% ' in levels[-1]
    return committed >= utterances and quiet and translated >= committed


def words(text):
    return [w.lower() for w in re.findall(r'[^\W\d_]+', text)]


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, 'home')
    os.makedirs(os.path.join(home, '.config/Cantavo'))
    with open(os.path.join(home, '.config/Cantavo/settings.json'), 'w') as out:
        json.dump({'privacyPolicyAccepted': PRIVACY_VERSION, 'saveSubtitles': True}, out)
    write_bible(os.path.join(home, 'Documents/Cantavo/Bibles/KJV.bdb'))
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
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
        # Mesa's GL dispatch library keeps the names it allocates for the whole process and is
        # unloaded before the leak check, which then counts them as leaks of an unknown module; the
        # window draws the same without GL.
        env['QT_XCB_GL_INTEGRATION'] = 'none'
        with open(output, 'w') as app_output:
            app = subprocess.Popen([program, '--input', 'mic', '--from', 'en', '--to', 'es', '--autostart'],
                                   env=env, stdout=app_output, stderr=app_output)
        window = xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]
        xdotool(display, 'windowsize', '--sync', window, '1500', '950')
        # The session starts by itself once the engines are ready: its log appears and the
        # microphone is open.
        wait_for(lambda: any('Pipeline started' in line for line in session_lines(home)), LIMIT * 2,
                 'the session to start', lambda: read_logs(home))
        for wav in wavs:
            pulse.play(wav)
        # Recordings played one after the other may make one line together; the last is committed
        # in the silence that follows.
        wait_for(lambda: translations_settled(home, 2), LIMIT, 'the lines to be translated',
                 lambda: read_logs(home))
        # The window draws what the controller has on its next turn.
        time.sleep(1)
        subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                        '-i', display, '-frames:v', '1', picture], check=True, timeout=LIMIT)
        app.send_signal(signal.SIGTERM)
        app.wait(timeout=LIMIT)
        if app.returncode != 0:
            with open(output, encoding='utf-8', errors='replace') as f:
                sys.exit(f'exit status {app.returncode}; its output:\n{f.read()}')
    finally:
        end_all(app, server, pulse)

    lines = session_lines(home)
    if not any(line.startswith('Bible Lookup: on; files: KJV') for line in lines):
        sys.exit('the session did not find the Bible of its documents folder:\n' + '\n'.join(lines))
    # The speech of an English sermon is counted as English, line by line and in the tallies.
    counted = [line for line in lines if re.search(r'\u2192 .*\d+ chars|Speech in (minute \d+|the session): ', line)]
    if not any(' \u2192 English ' in line for line in counted) or \
            not any(re.search(r'Speech in the session: .*: English \d', line) for line in counted) or \
            any(re.search(r'(?<![-\w])Korean \d', line) for line in counted):
        sys.exit('the session log does not count the English speech as English:\n' + '\n'.join(counted))
    files = glob.glob(os.path.join(home, 'Documents/Cantavo/**/*.srt'), recursive=True)
    if len(files) != 1:
        sys.exit(f'expected one SRT file, found {files}\n{read_logs(home)}')
    with open(files[0], encoding='utf-8') as f:
        subtitles = list(srt.parse(f.read()))
    if len(subtitles) < 2:
        sys.exit(f'the SRT file holds {len(subtitles)} captions')
    captions = ' '.join(s.content for s in subtitles)
    spanish = SPANISH & set(words(captions))
    if len(spanish) < 3:
        sys.exit(f'the captions do not read as Spanish: {captions!r}')
    # One thread: tesseract's OpenMP threads wait for each other by spinning, which on a loaded
    # machine turns a second's reading into minutes.
    seen = subprocess.run(['tesseract', picture, '-', '-l', 'eng'], capture_output=True, text=True,
                          env={**os.environ, 'OMP_THREAD_LIMIT': '1'}, timeout=LIMIT).stdout
    caption_words = {w for w in words(captions) if len(w) >= 5}
    read = caption_words & set(words(seen))
    if len(read) < 3:
        sys.exit(f'tesseract read too few caption words in the window ({sorted(read)}):\n{seen}\n'
                 f'captions: {captions}')
    # The verse queue shows above the captions: its column titles are read too.
    titles = [title for title in ('Bible verses', 'Preview', 'On display') if title in seen]
    if len(titles) < 2:
        sys.exit(f'tesseract did not read the verse queue in the window ({titles}):\n{seen}')
    print(f'{len(subtitles)} Spanish captions; words read in the window: {sorted(read)[:12]}; verse queue: {titles}')


if __name__ == '__main__':
    main()
