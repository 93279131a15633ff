#!/usr/bin/python3
"""The language-pack updates and the publisher's remote settings in the real program on a private X
server, against the service double. A signed-in build whose properties name the double's pack
manifest and settings file installs the newer pack the account's manifest lists (made by
cantavo-pack with the test keys) at launch, keeps it in its cache as served, and shows the
publisher's message in the status bar; the Help menu's "Check for Language Pack Update…" then
answers with its alert that the pack is up to date. A second launch restores the cached pack
without downloading it again.

Usage: pack_updates.py <cantavo> <service_double> <cantavo-pack> <signing key> <key ring> <fixtures>
                       <scratch folder> <LeakSanitizer suppressions> <picture folder>

The pack and the settings file are signed, and the pack sealed, with the keys the build made for
itself (those its built-in pack is sealed with). The program runs from a folder of its own (hard
links to the build's executables) whose cantavo.properties names the double and its certificate. Every process started here
is ended by its pid. Pictures of the screen are saved in the picture folder (ffmpeg's x11grab).
"""
import base64
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_app import LIMIT, PRIVACY_VERSION, app_log, environment, start_x, xdotool  # noqa: E402

program, double_program, pack_tool, signing_key, key_ring, fixtures, scratch, suppressions, pictures = sys.argv[1:10]
TOKEN = 'device-token-of-the-test'
MESSAGE = 'Cantavo 1.0.60 is out: please update before Sunday.'
ALERT = 'Language Pack Update'


def wait_until(what, check, limit=LIMIT, fail=True):
    """Polls `check` (every 0.1 s of real time) until it answers something true; gives up at the
    limit, ending the test unless `fail` is false."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        answer = check()
        if answer:
            return answer
        time.sleep(0.1)
    if fail:
        sys.exit(f'gave up waiting for {what}')
    return None


def picture(display, name):
    os.makedirs(pictures, exist_ok=True)
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000', '-i',
                    display, '-frames:v', '1', os.path.join(pictures, name)], check=True, timeout=LIMIT)


def visible(display, name):
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', name],
                           env={**os.environ, 'DISPLAY': display}, capture_output=True, text=True, timeout=LIMIT)
    return found.stdout.split()


def requests(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding='utf-8') as f:
        return [json.loads(line) for line in f if line.strip()]


def publish(folder):
    """The account's manifest, a pack cantavo 9.9 sealed by the pack tool, and a signed settings file."""
    source = os.path.join(scratch, 'pack-source')
    os.makedirs(source)
    shutil.copy(os.path.join(fixtures, 'pack/core.json'), source)
    with open(os.path.join(source, 'pack.json'), 'w', encoding='utf-8') as f:
        json.dump({'id': 'cantavo', 'version': '9.9', 'minAppVersion': '0.1', 'note': 'published for the test',
                   'layers': ['core']}, f)
    os.makedirs(os.path.join(folder, 'packs'))
    os.makedirs(os.path.join(folder, 'v1/packs'))
    pack = os.path.join(folder, 'packs/cantavo-9.9.cvpack')
    subprocess.run([pack_tool, 'seal', source, '--signing-key', signing_key, '--key-ring', key_ring, '--out', pack],
                   check=True, timeout=LIMIT)
    with open(pack, 'rb') as f:
        served = f.read()
    with open(os.path.join(folder, 'v1/packs/manifest'), 'w', encoding='utf-8') as f:
        json.dump({'packs': [{'id': 'cantavo', 'version': '9.9', 'minAppVersion': '0.1', 'url': 'cantavo-9.9.cvpack',
                              'sha256': hashlib.sha256(served).hexdigest()}]}, f)

    payload = json.dumps({'version': 3, 'message': {'id': 'm1', 'text': MESSAGE}}).encode()
    with open(os.path.join(scratch, 'payload'), 'wb') as f:
        f.write(payload)
    signature = subprocess.run(['openssl', 'pkeyutl', '-sign', '-rawin', '-inkey', signing_key, '-in',
                                os.path.join(scratch, 'payload')],
                               check=True, capture_output=True, timeout=LIMIT).stdout
    with open(os.path.join(folder, 'settings.json'), 'w', encoding='utf-8') as f:
        json.dump({'payload': base64.b64encode(payload).decode(), 'signature': base64.b64encode(signature).decode()}, f)
    return served


def program_folder(base, authorities):
    """The build's executables in a folder of their own, with properties that name the double."""
    folder = os.path.join(scratch, 'program')
    os.makedirs(folder)
    built = os.path.dirname(program)
    for name in ('cantavo', 'cantavo-app', 'alert.wav'):
        if os.path.exists(os.path.join(built, name)):
            os.link(os.path.join(built, name), os.path.join(folder, name))
    with open(os.path.join(folder, 'cantavo.properties'), 'w', encoding='utf-8') as f:
        f.write(f'CVApiURL={base}\nCVApiAuthorities={authorities}\n'
                f'CVPackManifestURL={base}packs/manifest.json\nCVSettingsURL={base}settings.json\n')
    return os.path.join(folder, 'cantavo')


def launch(executable, display, home):
    env = environment(display, home, suppressions)
    env['DBUS_SESSION_BUS_ADDRESS'] = 'unix:path=' + os.path.join(scratch, 'no-bus')
    return subprocess.Popen([executable], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def end(app, name):
    app.send_signal(signal.SIGTERM)
    _, err = app.communicate(timeout=LIMIT)
    if app.returncode != 0:
        sys.exit(f'{name}: exit status {app.returncode}\n{err}')


def main():
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    published = os.path.join(scratch, 'published')
    served = publish(published)
    log = os.path.join(scratch, 'requests.log')
    double = subprocess.Popen([double_program, log, published], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    server = app = None
    try:
        base = double.stdout.readline().strip()
        authorities = double.stdout.readline().strip()
        if not base.startswith('https://127.0.0.1:'):
            sys.exit(f'the service double did not start: {base!r}')
        executable = program_folder(base, authorities)
        server, display = start_x()
        home = os.path.join(scratch, 'home')
        support = os.path.join(home, '.local/share/Cantavo')
        os.makedirs(support)
        # Signed in as a sign-in leaves it: the device token's private file and the account.
        token = os.open(os.path.join(support, 'device-token'), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(token, TOKEN.encode())
        os.close(token)
        account = json.dumps({'accountID': 'acc-1', 'email': 'pastor@example.org',
                              'signedIn': '2026-12-01T10:00:00Z'}).encode()
        os.makedirs(os.path.join(home, '.config/Cantavo'))
        with open(os.path.join(home, '.config/Cantavo/settings.json'), 'w', encoding='utf-8') as f:
            json.dump({'privacyPolicyAccepted': PRIVACY_VERSION,
                       'cantavoAccount': {'base64': base64.b64encode(account).decode()}}, f)

        app = launch(executable, display, home)
        window = xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ').split()[0]
        xdotool(display, 'windowsize', '--sync', window, '1400', '900')
        installed = 'Language pack installed: cantavo 9.9, downloaded, layers core; published for the test'
        cached = os.path.join(support, 'Packs/cantavo.cvpack')

        def cached_as_served():
            if not os.path.exists(cached):
                return False
            with open(cached, 'rb') as f:
                return f.read() == served
        # The log is written when the program ends: the cache says when the pack came.
        if not wait_until('the pack as served in the cache', cached_as_served, fail=False):
            # What the program said of it is in its log, written as it ends.
            end(app, 'first launch')
            sys.exit('the pack did not arrive in the cache:\n' + '\n'.join(app_log(home)))
        wait_until('the settings in the cache', lambda: os.path.exists(os.path.join(support, 'settings.json')))
        manifests = [r for r in requests(log) if r['path'] == 'v1/packs/manifest']
        if not manifests or manifests[0]['authorization'] != f'Bearer {TOKEN}':
            sys.exit(f'the manifest was not asked for with the device token: {manifests}')
        time.sleep(1)
        picture(display, 'xvfb-remote-message.png')

        # The menu's check: the first item of the Help menu that can be chosen.
        xdotool(display, 'windowfocus', '--sync', window)
        xdotool(display, 'key', '--clearmodifiers', 'alt+h')
        time.sleep(0.5)
        xdotool(display, 'key', '--clearmodifiers', 'Return')
        alert = wait_until('the alert', lambda: visible(display, ALERT))[0]
        time.sleep(0.5)
        picture(display, 'xvfb-pack-update-alert.png')
        xdotool(display, 'windowfocus', '--sync', alert)
        xdotool(display, 'key', '--clearmodifiers', 'Return')
        wait_until('the alert to close', lambda: not visible(display, ALERT))
        end(app, 'first launch')
        for line in (installed, 'Remote settings 3 in effect'):
            if line not in app_log(home):
                sys.exit(f'the app log lacks "{line}":\n' + '\n'.join(app_log(home)))

        # The next launch restores the cached pack at once; the manifest lists nothing newer.
        for old in os.listdir(os.path.join(support, 'Logs')):
            os.remove(os.path.join(support, 'Logs', old))
        fetched = len([r for r in requests(log) if r['path'].startswith('packs/')])
        app = launch(executable, display, home)
        xdotool(display, 'search', '--sync', '--onlyvisible', '--name', ' pack ')
        wait_until('the check at launch', lambda: len([r for r in requests(log)
                                                        if r['path'] == 'v1/packs/manifest']) >= 3)
        end(app, 'second launch')
        if installed not in app_log(home):
            sys.exit('the second launch did not restore the cached pack:\n' + '\n'.join(app_log(home)))
        if len([r for r in requests(log) if r['path'].startswith('packs/')]) != fetched:
            sys.exit('the second launch downloaded the pack again')
        print('the pack installed and cached, the message shown, the menu check answered')
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        if server:
            server.terminate()
            server.wait()
        double.stdin.close()
        double.wait(timeout=LIMIT)


main()
