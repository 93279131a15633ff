"""What a user sees of the real program on the private X server: pictures of the screen or of one
window, the words tesseract reads on them with their places, and clicks on those places.
"""
import csv
import io
import os
import re
import subprocess

from xvfb_app import LIMIT, xdotool

SCREEN = '1600x1000'


def screenshot(display, path, place=None):
    """The screen, or the part `place` = (x, y, width, height) of it, as a PNG file."""
    size, origin = (SCREEN, '') if place is None else (f'{place[2]}x{place[3]}', f'+{place[0]},{place[1]}')
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', size,
                    '-i', display + origin, '-frames:v', '1', path], check=True, timeout=LIMIT)


# The readings of a picture tesseract is given, as (turned grey, then this done to its pixels):
# "colour" as it is; "plain" in grey; "dark" with every darker pixel made black, where faded and
# coloured texts read; "light" with every lighter pixel made black on white, where light text on a
# coloured ground reads.
READINGS = {
    'colour': (False, ''),
    'plain': (True, ''),
    'dark': (True, ",lutyuv=y='if(lt(val,215),0,255)'"),
    'light': (True, ",lutyuv=y='if(gt(val,80),0,255)'"),
}


def words(path, light_on_dark=False, readings=('plain', 'dark'), enough=None):
    """The words tesseract reads on a picture, with their boxes in the picture's pixels: read in
    each of `readings` in turn, scaled up twice first, unless `enough` of the words read so far
    already holds (each reading takes seconds, many more on a loaded machine). Light text on a dark
    ground is turned into dark on light before."""
    found = []
    turn = ',negate' if light_on_dark else ''
    for name in readings:
        if found and enough and enough(found):
            break
        big = f'{path}.{name}.png'
        grey, pixels = READINGS[name]
        subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-i', path, '-vf',
                        'scale=iw*2:ih*2:flags=lanczos' + (',format=gray' if grey else '') + turn + pixels, big],
                       check=True, timeout=LIMIT)
        # One thread: tesseract's thread pool crawls on a loaded machine.
        tsv = subprocess.run(['tesseract', big, '-', '--psm', '11', 'tsv'], capture_output=True, text=True,
                             env={**os.environ, 'OMP_THREAD_LIMIT': '1'}, timeout=LIMIT, check=True).stdout
        for row in csv.DictReader(io.StringIO(tsv), delimiter='\t', quoting=csv.QUOTE_NONE):
            text = (row.get('text') or '').strip()
            if text and float(row.get('conf') or -1) >= 0:
                found.append({'text': text, 'x': int(row['left']) // 2, 'y': int(row['top']) // 2,
                              'w': int(row['width']) // 2, 'h': int(row['height']) // 2})
    return found


def look(display, path, **reading):
    """The words on the screen now: a picture of it saved at `path`, read as `words` reads."""
    screenshot(display, path)
    return words(path, **reading)


def line_at(path, place, light_on_dark=False):
    """What tesseract reads as one line of text in the part `place` = (x, y, width, height) of a
    picture, scaled up three times."""
    part = path + '.line.png'
    turn = ',negate' if light_on_dark else ''
    x, y, width, height = place
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-i', path, '-vf',
                    f'crop={width}:{height}:{x}:{y},scale=iw*3:ih*3:flags=lanczos,format=gray' + turn, part],
                   check=True, timeout=LIMIT)
    return subprocess.run(['tesseract', part, '-', '--psm', '7'], capture_output=True, text=True,
                          env={**os.environ, 'OMP_THREAD_LIMIT': '1'}, timeout=LIMIT, check=True).stdout.strip()


def text_of(found):
    return ' '.join(w['text'] for w in found)


def letters(text):
    """The lower-case words of a text, without digits and punctuation."""
    return [w.lower() for w in re.findall(r'[^\W\d_]+', text)]


def centre(word):
    return word['x'] + word['w'] // 2, word['y'] + word['h'] // 2


def find(found, test, first=None, second=None):
    """The centre of the first word that passes `test`; with `first` and `second`, of two words side
    by side on one line that read so ("Close" "Projector")."""
    for a in found:
        if first is None:
            if test(a):
                return centre(a)
            continue
        if a['text'] != first or not test(a):
            continue
        for b in found:
            if b['text'] == second and abs(b['y'] - a['y']) <= 6 and 0 < b['x'] - (a['x'] + a['w']) <= 30:
                return (a['x'] + b['x'] + b['w']) // 2, a['y'] + max(a['h'], b['h']) // 2
    return None


def click(display, place):
    """A click at a place of the screen; the pointer then moves to the screen's corner, where it
    covers no text."""
    xdotool(display, 'mousemove', '--sync', str(place[0]), str(place[1]))
    xdotool(display, 'click', '1')
    xdotool(display, 'mousemove', '--sync', '1599', '999')


def windows_named(display, pattern):
    """The ids of the visible windows whose title matches the regular expression `pattern`."""
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', pattern],
                           env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True, timeout=LIMIT)
    return found.stdout.split()


def visible_windows(display, title):
    """The ids of the visible windows whose title is exactly `title`."""
    return windows_named(display, f'^{re.escape(title)}$')


def geometry(display, window):
    """The window's place on the screen as (x, y, width, height); none when it went meanwhile."""
    found = subprocess.run(['xwininfo', '-id', window], env={**os.environ, 'DISPLAY': display},
                           capture_output=True, text=True, timeout=LIMIT)
    if found.returncode != 0:
        return None
    value = {key: int(re.search(rf'{key}:\s+(-?\d+)', found.stdout).group(1))
             for key in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height')}
    return (value['Absolute upper-left X'], value['Absolute upper-left Y'], value['Width'], value['Height'])
