"""A private X server for the tests that run real windows: Xvfb on a display number of its own."""
import os
import subprocess
import sys


def start_x():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1600x1000x24', '-nolisten',
                               'tcp'], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(read_end, 16)
        if not chunk:
            server.kill()
            server.wait()
            sys.exit('Xvfb did not start')
        number += chunk
    os.close(read_end)
    return server, ':' + number.decode().strip()
