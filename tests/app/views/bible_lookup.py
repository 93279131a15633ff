#!/usr/bin/python3
"""Bible Lookup in the real program as a relaunch and the crash watchdog start it: the application's
own program, `cantavo-app`, by its own path, on a private X server and a private sound server, in a
home whose documents folder holds only a Korean Bible, started with "--input mic --from en --to es
--autostart". The session opens the Korean Bible and the built-in English one (its session log says
so), the sidebar's Sermon Prep shows the built-in English Bible with Bible Lookup available, and
"John 3:16" typed into the verse queue shows its chapter with the built-in Bible's English text
beside the Korean, read back with tesseract in a picture of the window.

Usage: bible_lookup.py <cantavo-app> <scratch folder> <LeakSanitizer suppressions> <picture>

Every process started here is ended by its pid.
"""
import os
import shutil
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import (WINDOW_SIZE, Run, main_window, prepare_home, session_lines, wait_for,  # noqa: E402
                      wait_for_session, xdotool)
from screen_words import click, find, letters, look, text_of, words  # noqa: E402

FILES_LINE = 'Bible Lookup: on; files: 개역한글 (Korean), WEB (English); shown: 개역한글, WEB'
# The words of John 3:16 in the built-in English Bible.
ENGLISH = 'For God so loved the world, that he gave his only born Son'


def write_korean_bible(path):
    """A Korean Bible of the program's format (John 3:16-17), as a church copies one in."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rows = [(43, 3, 16, '하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니'),
            (43, 3, 17, '하나님이 그 아들을 세상에 보내신 것은')]
    with sqlite3.connect(path) as db:
        db.execute('CREATE TABLE Bible (id INTEGER, book INTEGER, chapter INTEGER, verse INTEGER, btext VARCHAR)')
        db.executemany('INSERT INTO Bible VALUES (?, ?, ?, ?, ?)', [(i + 1, *row) for i, row in enumerate(rows)])
    db.close()


def main():
    program, scratch, suppressions, picture = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    home = prepare_home(os.path.join(scratch, 'home'))
    write_korean_bible(os.path.join(home, 'Documents/Cantavo/Bibles/개역한글.bdb'))
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)

    shot = os.path.join(scratch, 'screen.png')
    with Run(program, scratch, home, suppressions) as run:
        display = run.display
        run.start('--input', 'mic', '--from', 'en', '--to', 'es', '--autostart')
        main_window(display, WINDOW_SIZE)
        wait_for_session(home)

        def seen():
            return look(display, shot)

        # The sidebar's Sermon Prep names the built-in English Bible; no hint asks for Bible files.
        wait_for('the built-in English Bible in the Sermon Prep panel',
                 lambda: find(seen(), lambda w: w['x'] < 300, 'English', 'Bible') and
                 find(words(shot), lambda w: w['x'] < 300 and w['text'] == 'WEB'),
                 explain=lambda: text_of(words(shot)))
        if 'put your Bible files' in text_of(words(shot)):
            sys.exit('the Sermon Prep panel asks for Bible files:\n' + text_of(words(shot)))

        # A verse typed into the verse queue: its chapter shows in both Bibles.
        field = wait_for('the verse queue\'s field',
                         lambda: find(seen(), lambda w: w['text'] == 'verse:' and 280 < w['x'] < 600 and w['y'] < 300),
                         explain=lambda: text_of(words(shot)))
        click(display, field)
        xdotool(display, 'type', '--delay', '50', 'John 3:16')
        xdotool(display, 'key', 'Return')
        english = set(letters(ENGLISH))

        def english_shown():
            found = seen()
            return len(english & set(letters(text_of([w for w in found if w['x'] > 600])))) >= len(english) - 1
        wait_for('the English text of John 3:16 in the queue\'s preview', english_shown,
                 explain=lambda: text_of(words(shot)))
        shutil.copy(shot, picture)
        run.terminate()

    lines = session_lines(home)
    # The header's line, and the library's own line as it opened.
    if FILES_LINE not in lines:
        sys.exit('the session did not open the built-in English Bible beside the Korean one:\n' + '\n'.join(lines))
    if not any(line.endswith('] Bible Lookup: no English Bible file; using WEB') for line in lines):
        sys.exit('the session log does not say it uses the built-in English Bible:\n' + '\n'.join(lines))
    print(f'{FILES_LINE}; John 3:16 typed into the queue shows "{ENGLISH}"')


if __name__ == '__main__':
    main()
