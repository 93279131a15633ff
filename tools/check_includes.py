#!/usr/bin/env python3
"""Checks that every folder of src/ (and every test folder) includes only headers of folders its
library links, that a library links no folder it never includes, and that only the application
shell's own folders (src/app, its views and their tests, and the program entries at the top of
src/) include the shell: it sits above everything else.

Usage: check_includes.py <source root> <link graph> [--without-tests] [--without-views]

A build without its tests (or without the Qt views) checks the rest.

The link graph is written by the build (cmake/Library.cmake): one line per library or test
program, "kind|name|folder|public,links|private,links". A folder is src/<name> or
src/platform/<layer>; a views/ folder inside it is a folder of its own (src/views, the views every
window shares, is one too), and any other subfolder (pipeline/recognition, worship/listening)
belongs to its folder's library. A library reaches the folders of the libraries it links and of
what they link publicly. Exits 1 and names each fault.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_ENDINGS = ('.h', '.cpp', '.in')


def folder_of(path):
    """The folder a path relative to src/ belongs to, or None for a file at the top of src/."""
    parts = path.split('/')
    if len(parts) < 2:
        return None
    folder = parts[0]
    if folder == 'platform' and len(parts) > 2:
        folder = 'platform/' + parts[1]
    # src/views is a folder of its own; a views/ folder inside another is that folder's views.
    if 'views' in parts[1:-1]:
        folder += '/views'
    return folder


def shell_folder(folder):
    """Whether a folder ("app", "app/views", "controller") is the application shell's."""
    return folder == 'app' or folder.startswith('app/')


def read_graph(path):
    targets = {}
    for line in open(path, encoding='utf-8'):
        line = line.strip()
        if not line:
            continue
        kind, name, folder, public, private = line.split('|')
        targets[name] = {
            'kind': kind,
            'folder': folder,
            'public': [t for t in public.split(',') if t],
            'private': [t for t in private.split(',') if t],
        }
    return targets


def public_closure(name, targets, seen=None):
    seen = set() if seen is None else seen
    if name in seen or name not in targets:
        return seen
    seen.add(name)
    for dep in targets[name]['public']:
        public_closure(dep, targets, seen)
    return seen


def reached(name, targets):
    """Every library the target may use: itself, what it links, and what those link publicly."""
    out = set()
    for dep in [name] + targets[name]['public'] + targets[name]['private']:
        out |= public_closure(dep, targets)
    return out


def main():
    root, graph = sys.argv[1], sys.argv[2]
    tops = ('src',) if '--without-tests' in sys.argv[3:] else ('src', 'tests')
    with_views = '--without-views' not in sys.argv[3:]
    src = os.path.join(root, 'src')
    targets = read_graph(graph)
    # src/<folder> for libraries, tests/<folder> for test programs.
    by_folder = {}
    for name, t in targets.items():
        by_folder.setdefault(t['folder'], []).append(name)

    def owner_folder(rel):
        """The library folder ("src/audio") or test folder ("tests/audio") a file belongs to."""
        top, _, rest = rel.partition('/')
        if top == 'src':
            f = folder_of(rest)
            return None if f is None else 'src/' + f
        if top == 'tests':
            parts = rest.split('/')
            if len(parts) < 2:
                return None
            # tests/<folder>/views is the test folder of src/<folder>/views.
            return 'tests/' + parts[0] + ('/views' if 'views' in parts[1:-1] else '')
        return None

    faults = []
    used = {}  # folder -> set of src folders its files include
    for top in tops:
        for directory, _, files in os.walk(os.path.join(root, top)):
            for file in sorted(files):
                if not file.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(directory, file)
                rel = os.path.relpath(path, root)
                owner = owner_folder(rel)
                if owner is None or owner in ('tests/support', 'tests/fixtures'):
                    continue
                if not with_views and owner.endswith('/views'):
                    continue
                if owner not in by_folder:
                    faults.append(f'{rel}: its folder {owner} has no library or test program '
                                  f'(give it a CMakeLists.txt)')
                    continue
                allowed = set()
                for name in by_folder[owner]:
                    allowed |= {targets[t]['folder'] for t in reached(name, targets)}
                text = open(path, encoding='utf-8', errors='replace').read()
                for header in INCLUDE.findall(text):
                    included = folder_of(header)
                    if included is None or not os.path.exists(os.path.join(src, header)):
                        continue
                    included = 'src/' + included
                    used.setdefault(owner, set()).add(included)
                    if shell_folder(included[4:]) and not shell_folder(owner.split('/', 1)[1]):
                        faults.append(f'{rel} includes "{header}": only the application shell includes '
                                      f'src/app (move what it needs below the shell)')
                    if included != owner and included not in allowed:
                        names = ', '.join(sorted(by_folder[owner]))
                        faults.append(f'{rel} includes "{header}", but {names} does not link the '
                                      f'library of {included}')
    # A library links only what its folder includes.
    for name, t in targets.items():
        if t['kind'] != 'library':
            continue
        for dep in t['public'] + t['private']:
            if dep not in targets or targets[dep]['folder'] == t['folder']:
                continue
            if targets[dep]['folder'] not in used.get(t['folder'], set()):
                faults.append(f'{name} links {dep}, but nothing in {t["folder"]} includes '
                              f'{targets[dep]["folder"]}')
    for fault in faults:
        print('include check: ' + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
