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
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (LIMIT, SPANISH, WINDOW_SIZE, Run, librivox, main_window, prepare_home,  # noqa: E402
                      read_logs, saved_subtitles, session_lines, translations_settled, wait_for, wait_for_session)
from screen_words import letters, screenshot  # noqa: E402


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


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = prepare_home(os.path.join(scratch, 'home'), saveSubtitles=True)
    write_bible(os.path.join(home, 'Documents/Cantavo/Bibles/KJV.bdb'))
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
    wavs = librivox(4)

    with Run(program, scratch, home, suppressions) as run:
        run.start('--input', 'mic', '--from', 'en', '--to', 'es', '--autostart')
        main_window(run.display, WINDOW_SIZE)
        # The session starts by itself once the engines are ready: its log appears and the
        # microphone is open.
        wait_for_session(home)
        for wav in wavs:
            run.pulse.play(wav)
        # Recordings played one after the other may make one line together; the last is committed
        # in the silence that follows.
        wait_for('the lines to be translated', lambda: translations_settled(home, 2), LIMIT,
                 lambda: read_logs(home))
        # The window draws what the controller has on its next turn.
        time.sleep(1)
        screenshot(run.display, picture)
        run.terminate()

    lines = session_lines(home)
    if not any(line.startswith('Bible Lookup: on; files: KJV') for line in lines):
        sys.exit('the session did not find the Bible of its documents folder:\n' + '\n'.join(lines))
    # The speech of an English sermon is counted as English, line by line and in the tallies.
    counted = [line for line in lines if re.search(r'\u2192 .*\d+ chars|Speech in (minute \d+|the session): ', line)]
    if not any(' \u2192 English ' in line for line in counted) or \
            not any(re.search(r'Speech in the session: .*: English \d', line) for line in counted) or \
            any(re.search(r'(?<![-\w])Korean \d', line) for line in counted):
        sys.exit('the session log does not count the English speech as English:\n' + '\n'.join(counted))
    _, subtitles = saved_subtitles(home, lambda: read_logs(home))
    if len(subtitles) < 2:
        sys.exit(f'the SRT file holds {len(subtitles)} captions')
    captions = ' '.join(s.content for s in subtitles)
    spanish = SPANISH & set(letters(captions))
    if len(spanish) < 3:
        sys.exit(f'the captions do not read as Spanish: {captions!r}')
    # One thread: tesseract's OpenMP threads wait for each other by spinning, which on a loaded
    # machine turns a second's reading into minutes.
    seen = subprocess.run(['tesseract', picture, '-', '-l', 'eng'], capture_output=True, text=True,
                          env={**os.environ, 'OMP_THREAD_LIMIT': '1'}, timeout=LIMIT).stdout
    caption_words = {w for w in letters(captions) if len(w) >= 5}
    read = caption_words & set(letters(seen))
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
