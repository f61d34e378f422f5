#!/usr/bin/env python3
"""Every English text that bomcut-cli can write has its Russian in po/ru.po.

   catalog_test.py SOURCE_ROOT

The texts are taken from the sources themselves: every string literal of the command line,
the engine and the platform layer that reads as words (adjacent literals joined, as the
compiler joins them) must stand in a catalog entry, whole or as the English around a %s of
one. So a new message, or a reworded one, fails here until it is translated. The entries
themselves are checked too: each is translated, keeps the places (%s) of its English, and a
help paragraph keeps to 79 columns."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
failures = []

def fail(text):
    failures.append(text)

# --- the catalog -------------------------------------------------------------------------
def unquote(line):
    body = line[line.index('"') + 1:line.rindex('"')]
    return re.sub(r'\\(.)', lambda m: {'n': '\n', 't': '\t'}.get(m.group(1), m.group(1)), body)

entries, order = {}, []
msgid = msgstr = None
target = None
fuzzy = False
def finish():
    global msgid, msgstr, target, fuzzy
    if msgid:
        if msgid in entries:
            fail(f'catalog: {msgid!r} twice')
        entries[msgid] = (msgstr or '', fuzzy)
        order.append(msgid)
    msgid = msgstr = target = None
    fuzzy = False
for line in (root / 'po/ru.po').read_text(encoding='utf-8').splitlines():
    if line.startswith('#,'):
        if target == 'str':
            finish()
        fuzzy = 'fuzzy' in line
    elif line.startswith('msgid '):
        if target == 'str':
            finish()
        msgid, target = unquote(line), 'id'
    elif line.startswith('msgstr '):
        msgstr, target = unquote(line), 'str'
    elif line.startswith('"') and target == 'id':
        msgid += unquote(line)
    elif line.startswith('"') and target == 'str':
        msgstr += unquote(line)
    elif not line.strip() and target == 'str':
        finish()
finish()

places = re.compile(r'%(?:\d+\$)?s')
for english, (russian, isfuzzy) in entries.items():
    if not russian or isfuzzy:
        fail(f'catalog: not translated: {english!r}')
        continue
    if len(places.findall(english)) != len(places.findall(russian)):
        fail(f'catalog: the places of {english!r} are not those of its Russian')
    if not re.search('[а-яА-ЯёЁ]', russian) and english not in ('%s (see bomcut-cli --help)',):
        fail(f'catalog: no Russian in the translation of {english!r}')
    if english.count('\n') > 2:
        for line in russian.split('\n'):
            if len(line) > 79:
                fail(f'catalog: a help line longer than 79 columns: {line!r}')
    if english.endswith('\n') != russian.endswith('\n'):
        fail(f'catalog: {english!r} and its Russian end differently')

# --- the sources -------------------------------------------------------------------------
folders = ['src/cli', 'src/engine', 'src/platform', 'src/search']
# Only the tests' own file system speaks these; the rest are names, not words for a person.
left_out_files = {'fake_file_system.cpp', 'fake_file_system.h', 'messages.cpp'}
not_messages = {
    'Copyright (c) the bomcut developers',  # a build's own line, as CMake gives it
}
literal = re.compile(r'(?<![A-Za-z0-9_])(u8|L|u|U)?"((?:[^"\\\n]|\\.)*)"')
words = re.compile(r'[a-z]{2,}[,;:]? +[a-z(]')

def texts_of(source):
    # Comments and preprocessor lines out; what is left is joined where literals adjoin.
    source = re.sub(r'//[^\n]*', '', source)
    source = re.sub(r'/\*.*?\*/', '', source, flags=re.S)
    source = re.sub(r'^\s*#\s*(include|pragma|define\s+\w+\s*$)[^\n]*', '', source, flags=re.M)
    found, pending, end = [], None, -1
    for match in literal.finditer(source):
        prefix, body = match.group(1), match.group(2)
        text = re.sub(r'\\(.)', lambda m: {'n': '\n', 't': '\t'}.get(m.group(1), m.group(1)), body)
        if pending is not None and source[end:match.start()].strip() == '':
            pending = (pending[0], pending[1] + text)
        else:
            if pending is not None:
                found.append(pending)
            pending = (prefix, text)
        end = match.end()
    if pending is not None:
        found.append(pending)
    return [text for prefix, text in found if prefix != 'L']

known = '\n'.join(entries)
checked = 0
for folder in folders:
    for path in sorted((root / folder).iterdir()):
        if path.suffix not in ('.cpp', '.h') or path.name in left_out_files:
            continue
        for text in texts_of(path.read_text(encoding='utf-8')):
            if text in not_messages:
                continue
            if not words.search(text) and not ('%s' in text and re.search('[a-z]{3,}', text)):
                continue
            if re.search('[а-яА-ЯёЁ]', text):
                continue  # the window's own words, which the engine keeps for it
            checked += 1
            # A text the engine joins from pieces is translated by clauses (cli/messages.cpp):
            # each clause of each piece must be known.
            for piece in re.split(r'[,;:] ', text):
                core = piece.strip(' ,;:()\n')
                if re.search('[a-z]{2}', core) and core not in known:
                    fail(f'{path.relative_to(root)}: no translation for {core!r} (of {text!r})')

for line in failures:
    print('FAILED:', line)
print(f'catalog: {len(entries)} entries, {checked} texts of the sources, {len(failures)} failed')
sys.exit(1 if failures else 0)
