#!/usr/bin/env python3
"""The READMEs stay short and true: none over 250 lines (the benchmark figures excepted), and every
path one names in backticks is in the tree, is a program the build makes, or lies under the site.
Paths of the machine (absolute ones outside the site), benchmark names and patterns are not
checked. Prints each fault as file:line and exits 1 when there is one."""
import fnmatch
import os
import re
import subprocess
import sys

LINE_LIMIT = 250
LONG_ALLOWED = {'bench/README.md'}  # the benchmarks' figures, one section a benchmark
SITE_PREFIXES = ('PPATH/', '/usr/local/oska/')
EXTENSIONS = re.compile(r'\.(cpp|h|c|zasm|md|py|sh|css|xml|txt|supp|png|ps|cmds|in)$')
TARGET_CALL = re.compile(r'^\s*(?:add_executable|add_library|add_custom_target|lumba_[a-z_]+)\(\s*([A-Za-z0-9_.-]+)',
                         re.M)


def git_files():
    out = subprocess.run(['git', 'ls-files'], capture_output=True, text=True, check=True).stdout
    return out.split()


def tree_names(files):
    names = set(files)
    for f in files:
        d = os.path.dirname(f)
        while d:
            names.add(d)
            d = os.path.dirname(d)
    return names


def build_targets(files):
    targets = set()
    for f in files:
        if os.path.basename(f) == 'CMakeLists.txt':
            with open(f, encoding='utf-8') as text:
                targets.update(TARGET_CALL.findall(text.read()))
    return targets


def looks_like_path(token):
    if token.startswith('-') or '://' in token or token.startswith('BM_'):
        return False
    if re.search(r'[$^|\\*+?()]', token.replace('*.', '')) or re.fullmatch(r'/\d+', token):
        return False  # a pattern or a benchmark's argument
    if token.startswith('<'):
        return False  # an XML tag, or a name a program or a site chooses (`<prefix>1.png`)
    return '/' in token or bool(EXTENSIONS.search(token))


def in_tree(path, names):
    pattern = re.sub(r'<[^>]*>', '*', path.rstrip('/'))
    return any(n == pattern or n.endswith('/' + pattern) or fnmatch.fnmatch(n, pattern) or
               fnmatch.fnmatch(n, '*/' + pattern) for n in names)


def resolves(token, names, targets):
    for prefix in SITE_PREFIXES:
        if token.startswith(prefix):
            return in_tree('site/' + token[len(prefix):], names)
    if token.startswith('/'):
        return True  # a path of the machine, not of the tree
    built = re.match(r'build[^/]*/(.*)', token)
    path = built.group(1) if built else token
    if in_tree(path, names):
        return True
    # A program the build makes, in the build tree's mirror of its source folder.
    folder, leaf = os.path.split(path.rstrip('/'))
    made = leaf in targets or ('*' in leaf and built is not None)
    return made and (not folder or in_tree(folder, names))


def main():
    files = git_files()
    names, targets = tree_names(files), build_targets(files)
    faults = []
    for readme in (f for f in files if os.path.basename(f) == 'README.md'):
        with open(readme, encoding='utf-8') as text:
            lines = text.read().split('\n')
        if lines and lines[-1] == '':
            lines.pop()
        if len(lines) > LINE_LIMIT and readme not in LONG_ALLOWED:
            faults.append(f'{readme}: {len(lines)} lines, over the {LINE_LIMIT} a README may have')
        for number, line in enumerate(lines, 1):
            for token in re.findall(r'`([^`\s]+)`', line):
                if looks_like_path(token) and not resolves(token, names, targets):
                    faults.append(f'{readme}:{number}: `{token}` is neither in the tree, nor a program the '
                                  'build makes, nor under the site')
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
