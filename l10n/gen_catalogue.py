#!/usr/bin/env python3
"""Builds the C++ catalogues from the message files in l10n/catalogue/.

Each language has one file, <tag>.txt. English is the template: it defines every
member of the catalogue interface, its parameters and its text; every other file
gives only the texts it translates, and each of its entries must carry exactly
the parameter list of the English member (a mismatch fails the build).

File syntax
-----------
  # a comment
  @language de                  the file's locale tag (must match the file name)
  @extends zh                   (Traditional Chinese only) falls back to zh, not en

  key = "text"                                  a getter
  key(name: text, count: int, v: value) = "…"   a method
      "…continued"                              indented strings are appended

Parameter kinds: text (inserted as passed), int (a count: formatted with the
catalogue's locale, or chooses a plural form), value (any value, inserted in its
plain text form).

Inside a text:
  {name}              inserts a parameter (an int as a locale-formatted count)
  {name, digits}      inserts an int as plain digits, without grouping
  {name, plural, =0 {…} zero {…} one {…} two {…} few {…} many {…} other {…}}
  {name, select, push {…} other {…}}
  \\n \\t \\" \\\\ \\{ \\} \\uXXXX \\UXXXXXXXX   escapes

A plural chooses an exact "=N" form first; then a count of 0, 1 or 2 takes the
zero, one or two form when the message has it; otherwise the plural rule of the
catalogue's locale picks the category, and a category the message lacks falls
back to other.
"""
import argparse
import os
import re
import sys

LANGUAGES = ['en', 'ar', 'de', 'es', 'fa', 'fr', 'hi', 'id', 'it', 'pl', 'pt', 'ru', 'tr', 'uk',
             'vi', 'zh', 'zh_Hant']
KINDS = ('text', 'int', 'value')
PLURAL_LABELS = ('zero', 'one', 'two', 'few', 'many', 'other')
RESERVED_MEMBERS = {'localeTag', 'formatCount', 'plainDigits', 'pluralFormOf'}
CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while xor xor_eq out'''.split())
SLOT_MARK = '\ue000'


class CatalogueError(Exception):
    pass


def class_name(tag):
    return 'AppLocalizations' + ''.join(p[:1].upper() + p[1:] for p in tag.split('_'))


# --- Message syntax -----------------------------------------------------------

class Literal:
    def __init__(self, text):
        self.text = text


class Arg:
    def __init__(self, name, fmt):
        self.name, self.fmt = name, fmt  # fmt: None or 'digits'


class Choice:
    def __init__(self, name, kind, forms):
        self.name, self.kind, self.forms = name, kind, forms  # forms: [(label, [parts])]


class MessageParser:
    def __init__(self, raw, where):
        self.s, self.i, self.where = raw, 0, where

    def fail(self, what):
        raise CatalogueError('%s: %s (at "%s")' % (self.where, what, self.s[self.i:self.i + 20]))

    def escape(self):
        # self.s[self.i] == '\\'
        self.i += 1
        if self.i >= len(self.s):
            self.fail('a text ends in a lone backslash')
        c = self.s[self.i]
        self.i += 1
        simple = {'n': '\n', 't': '\t', '"': '"', '\\': '\\', '{': '{', '}': '}'}
        if c in simple:
            return simple[c]
        if c in 'uU':
            width = 4 if c == 'u' else 8
            digits = self.s[self.i:self.i + width]
            if not re.fullmatch('[0-9A-Fa-f]{%d}' % width, digits):
                self.fail('a bad \\%s escape' % c)
            self.i += width
            cp = int(digits, 16)
            if cp > 0x10FFFF or 0xD800 <= cp <= 0xDFFF:
                self.fail('an escape that is no Unicode scalar value')
            return chr(cp)
        self.fail('an unknown escape \\%s' % c)

    def message(self, nested):
        parts, buf = [], []
        while self.i < len(self.s):
            c = self.s[self.i]
            if c == '\\':
                buf.append(self.escape())
            elif c == '{':
                if buf:
                    parts.append(Literal(''.join(buf)))
                    buf = []
                parts.append(self.argument())
            elif c == '}':
                if nested:
                    break
                self.fail('an unmatched "}"')
            else:
                buf.append(c)
                self.i += 1
        if buf:
            parts.append(Literal(''.join(buf)))
        return parts

    def skip_space(self):
        while self.i < len(self.s) and self.s[self.i] in ' \t\n':
            self.i += 1

    def word(self):
        self.skip_space()
        m = re.compile(r'=?[A-Za-z0-9_]+').match(self.s, self.i)
        if not m:
            self.fail('a name was expected')
        self.i = m.end()
        return m.group(0)

    def expect(self, ch):
        self.skip_space()
        if self.i >= len(self.s) or self.s[self.i] != ch:
            self.fail('"%s" was expected' % ch)
        self.i += 1

    def argument(self):
        self.i += 1  # {
        name = self.word()
        self.skip_space()
        if self.i < len(self.s) and self.s[self.i] == '}':
            self.i += 1
            return Arg(name, None)
        self.expect(',')
        kind = self.word()
        self.skip_space()
        if kind == 'digits':
            self.expect('}')
            return Arg(name, 'digits')
        if kind not in ('plural', 'select'):
            self.fail('unknown argument style "%s"' % kind)
        self.expect(',')
        forms = []
        while True:
            self.skip_space()
            if self.i < len(self.s) and self.s[self.i] == '}':
                self.i += 1
                break
            label = self.word()
            self.expect('{')
            body = self.message(nested=True)
            self.expect('}')
            forms.append((label, body))
        return Choice(name, kind, forms)


def walk(parts):
    for p in parts:
        yield p
        if isinstance(p, Choice):
            for _, body in p.forms:
                yield from walk(body)


# --- Files --------------------------------------------------------------------

class Entry:
    def __init__(self, key, params, raw, where):
        self.key, self.params, self.raw, self.where = key, params, raw, where
        self.parts = None

    def signature(self):
        return tuple(self.params)


QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def read_strings(text, where):
    """Concatenates the raw contents of the quoted strings of a value."""
    out, pos = [], 0
    text = text.strip()
    while pos < len(text):
        m = QUOTED.match(text, pos)
        if not m:
            raise CatalogueError('%s: a quoted text was expected' % where)
        out.append(m.group(1))
        pos = m.end()
        while pos < len(text) and text[pos] in ' \t':
            pos += 1
        if pos < len(text) and text[pos] == '#':
            break
    return ''.join(out)


def parse_file(path):
    lang, extends, entries, order = None, None, {}, []
    head = re.compile(r'([a-z][A-Za-z0-9]*)\s*(?:\(([^)]*)\))?\s*=\s*(.*)$')
    cur = None
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    pending = []  # (entry, [(where, value text)])

    def finish():
        if cur is None:
            return
        entry, chunks = cur
        entry.raw = ''.join(read_strings(v, w) for w, v in chunks)

    for n, line in enumerate(lines, 1):
        where = '%s:%d' % (path, n)
        stripped = line.strip()
        if not stripped or stripped.startswith('#'):
            continue
        if line[0] in ' \t':
            if cur is None:
                raise CatalogueError('%s: a continued text without an entry' % where)
            cur[1].append((where, stripped))
            continue
        finish()
        cur = None
        if stripped.startswith('@'):
            parts = stripped.split()
            if parts[0] == '@language' and len(parts) == 2:
                lang = parts[1]
            elif parts[0] == '@extends' and len(parts) == 2:
                extends = parts[1]
            else:
                raise CatalogueError('%s: unknown directive' % where)
            continue
        m = head.match(stripped)
        if not m:
            raise CatalogueError('%s: an entry "key = \\"text\\"" was expected' % where)
        key, params_text, value = m.groups()
        if key in entries:
            raise CatalogueError('%s: %s is defined twice' % (where, key))
        params = []
        if params_text is not None:
            for p in [p.strip() for p in params_text.split(',')]:
                pm = re.fullmatch(r'([a-z][A-Za-z0-9]*)\s*:\s*(\w+)', p)
                if not pm:
                    raise CatalogueError('%s: bad parameter "%s" of %s' % (where, p, key))
                if pm.group(2) not in KINDS:
                    raise CatalogueError('%s: unknown parameter kind "%s" of %s' % (where, pm.group(2), key))
                if any(pm.group(1) == q[0] for q in params):
                    raise CatalogueError('%s: parameter %s of %s given twice' % (where, pm.group(1), key))
                params.append((pm.group(1), pm.group(2)))
            if not params:
                raise CatalogueError('%s: %s has empty brackets; a getter has none' % (where, key))
        entry = Entry(key, params, None, where)
        entries[key] = entry
        order.append(key)
        cur = (entry, [(where, value)] if value.strip() else [])
    finish()
    return lang, extends, entries, order


def check_entry(entry):
    entry.parts = MessageParser(entry.raw, entry.where).message(nested=False)
    kinds = dict(entry.params)
    if entry.key in RESERVED_MEMBERS:
        raise CatalogueError('%s: %s is a reserved member name' % (entry.where, entry.key))
    for p in walk(entry.parts):
        if isinstance(p, Literal):
            if SLOT_MARK in p.text:
                raise CatalogueError('%s: %s holds the slot mark U+E000' % (entry.where, entry.key))
            continue
        if p.name not in kinds:
            raise CatalogueError('%s: %s inserts {%s}, which is not one of its parameters'
                                 % (entry.where, entry.key, p.name))
        kind = kinds[p.name]
        if isinstance(p, Arg):
            if p.fmt == 'digits' and kind != 'int':
                raise CatalogueError('%s: %s: only an int can be written as digits' % (entry.where, entry.key))
            continue
        labels = [label for label, _ in p.forms]
        if len(set(labels)) != len(labels):
            raise CatalogueError('%s: %s repeats a form of {%s}' % (entry.where, entry.key, p.name))
        if 'other' not in labels:
            raise CatalogueError('%s: %s: {%s} needs an "other" form' % (entry.where, entry.key, p.name))
        if p.kind == 'plural':
            if kind != 'int':
                raise CatalogueError('%s: %s: a plural needs an int, not %s' % (entry.where, entry.key, kind))
            for label in labels:
                if label not in PLURAL_LABELS and not re.fullmatch(r'=\d+', label):
                    raise CatalogueError('%s: %s: "%s" is no plural form' % (entry.where, entry.key, label))
        else:
            if kind == 'int':
                raise CatalogueError('%s: %s: a select needs a text or value' % (entry.where, entry.key))
            for label in labels:
                if label.startswith('='):
                    raise CatalogueError('%s: %s: "%s" is no select case' % (entry.where, entry.key, label))


def load(folder):
    """Reads and checks every file; reports every fault found, not just the first."""
    errors = []
    catalogues = {}
    for tag in LANGUAGES:
        path = os.path.join(folder, tag + '.txt')
        if not os.path.exists(path):
            errors.append('%s is missing' % path)
            continue
        try:
            lang, extends, entries, order = parse_file(path)
        except CatalogueError as e:
            errors.append(str(e))
            continue
        if lang != tag:
            errors.append('%s: "@language %s" is required' % (path, tag))
        want_extends = 'zh' if tag == 'zh_Hant' else None
        if extends != want_extends:
            errors.append('%s: %s' % (path, '"@extends zh" is required' if want_extends
                                      else '@extends is only for zh_Hant'))
        for key in order:
            try:
                check_entry(entries[key])
            except CatalogueError as e:
                errors.append(str(e))
        catalogues[tag] = (entries, order)
    if 'en' not in catalogues:
        raise CatalogueError('\n'.join(errors))
    en, en_order = catalogues['en']
    for key in en_order:
        if key.endswith('Desk'):
            base = key[:-4]
            if base not in en:
                errors.append('%s: %s has no phone member %s' % (en[key].where, key, base))
            elif en[base].signature() != en[key].signature():
                errors.append('%s: %s and %s have different parameter lists' % (en[key].where, base, key))
    for tag, (entries, order) in catalogues.items():
        if tag == 'en':
            continue
        for key in order:
            e = entries[key]
            if key not in en:
                errors.append('%s: %s is not a member of the catalogue' % (e.where, key))
            elif e.signature() != en[key].signature():
                errors.append('%s: %s has a mismatched parameter list: (%s) where the English has (%s)'
                              % (e.where, key, fmt_params(e.params), fmt_params(en[key].params)))
    if errors:
        raise CatalogueError('\n'.join(errors))
    return catalogues


def fmt_params(params):
    return ', '.join('%s: %s' % p for p in params)


# --- C++ output ---------------------------------------------------------------

def cpp_string(s):
    out = ['"']
    for ch in s:
        o = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == '\\':
            out.append('\\\\')
        elif ch == '\n':
            out.append('\\n')
        elif ch == '\t':
            out.append('\\t')
        elif ch == '?':
            out.append('\\?')  # no trigraphs
        elif 0x20 <= o < 0x7F:
            out.append(ch)
        else:
            out.extend('\\%03o' % b for b in ch.encode('utf-8'))
    out.append('"')
    return ''.join(out)


def cpp_name(name):
    return name + '_' if name in CPP_KEYWORDS else name


CPP_TYPES = {'text': 'std::string_view', 'int': 'std::int64_t', 'value': 'const PlainValue&'}


def decl_params(params, names=True):
    if names:
        return ', '.join('%s %s' % (CPP_TYPES[k], cpp_name(n)) for n, k in params)
    return ', '.join(CPP_TYPES[k] for n, k in params)


def emit_parts(parts, kinds, out, indent, counter):
    pad = ' ' * indent
    for p in parts:
        if isinstance(p, Literal):
            out.append('%sout += %s;' % (pad, cpp_string(p.text)))
        elif isinstance(p, Arg):
            n, kind = cpp_name(p.name), kinds[p.name]
            if kind == 'text':
                out.append('%sout += %s;' % (pad, n))
            elif kind == 'value':
                out.append('%sout += %s.text();' % (pad, n))
            elif p.fmt == 'digits':
                out.append('%sout += plainDigits(%s);' % (pad, n))
            else:
                out.append('%sout += formatCount(%s);' % (pad, n))
        elif p.kind == 'plural':
            n = cpp_name(p.name)
            exact = [(int(label[1:]), body) for label, body in p.forms if label.startswith('=')]
            named = {label: body for label, body in p.forms if not label.startswith('=')}
            first = True
            for value, body in exact:
                out.append('%s%sif (%s == %d) {' % (pad, '' if first else '} else ', n, value))
                emit_parts(body, kinds, out, indent + 2, counter)
                first = False
            if not first:
                out.append('%s} else {' % pad)
                inner = indent + 2
            else:
                inner = indent
            ipad = ' ' * inner
            mask = 0
            for i, label in enumerate(PLURAL_LABELS):
                if label in named:
                    mask |= 1 << i
            if set(named) == {'other'}:
                emit_parts(named['other'], kinds, out, inner, counter)
            else:
                out.append('%sswitch (pluralFormOf(%s, 0x%02x)) {' % (ipad, n, mask))
                for label in PLURAL_LABELS:
                    if label in named and label != 'other':
                        out.append('%s  case PluralForm::%s: {' % (ipad, label))
                        emit_parts(named[label], kinds, out, inner + 4, counter)
                        out.append('%s    break;' % ipad)
                        out.append('%s  }' % ipad)
                out.append('%s  default: {' % ipad)
                emit_parts(named['other'], kinds, out, inner + 4, counter)
                out.append('%s    break;' % ipad)
                out.append('%s  }' % ipad)
                out.append('%s}' % ipad)
            if not first:
                out.append('%s}' % pad)
        else:  # select
            n, kind = cpp_name(p.name), kinds[p.name]
            subject = '%s.text()' % n if kind == 'value' else n
            first = True
            for label, body in p.forms:
                if label == 'other':
                    continue
                out.append('%s%sif (%s == %s) {' % (pad, '' if first else '} else ', subject, cpp_string(label)))
                emit_parts(body, kinds, out, indent + 2, counter)
                first = False
            other = dict(p.forms)['other']
            if first:
                emit_parts(other, kinds, out, indent, counter)
            else:
                out.append('%s} else {' % pad)
                emit_parts(other, kinds, out, indent + 2, counter)
                out.append('%s}' % pad)


def emit_member(cls, entry):
    kinds = dict(entry.params)
    used = {p.name for p in walk(entry.parts) if not isinstance(p, Literal)}
    params = ', '.join('%s %s' % (CPP_TYPES[k], cpp_name(n)) if n in used else '%s /*%s*/' % (CPP_TYPES[k], n)
                       for n, k in entry.params)
    head = 'std::string %s::%s(%s) const {' % (cls, entry.key, params)
    if len(entry.parts) == 1 and isinstance(entry.parts[0], Literal):
        return [head, '  return %s;' % cpp_string(entry.parts[0].text), '}']
    if not entry.parts:
        return [head, '  return {};', '}']
    body = ['  std::string out;']
    emit_parts(entry.parts, kinds, body, 2, [0])
    body.append('  return out;')
    return [head] + body + ['}']


BANNER = '// Generated by l10n/gen_catalogue.py from l10n/catalogue/*.txt. Do not edit.\n'


def interface_header(en, order):
    pairs = [k for k in order if not k.endswith('Desk') and k + 'Desk' in en]
    lines = [BANNER, '#pragma once', '#include <cstdint>', '#include <string>', '#include <string_view>', '',
             '#include "l10n/catalogue_core.h"', '', 'namespace velmo::loc {', '',
             'class AppLocalizations;', '',
             '// The desktop and phone wording switch: for every message worded apart on',
             '// the desktop, the accessor <key>Shown gives <key>Desk while the desktop',
             '// flag is set and <key> otherwise, on whatever catalogue it is asked.',
             'class DeskWords {', ' public:']
    for k in pairs:
        lines.append('  std::string %sShown(%s) const;' % (k, decl_params(en[k].params)))
    lines += ['', ' protected:', '  DeskWords() = default;', '  ~DeskWords() = default;', '',
              ' private:', '  const AppLocalizations& catalogue() const;', '};', '',
              '// The catalogue interface: one member per message.',
              'class AppLocalizations : public CatalogueCore, public DeskWords {', ' public:',
              '  ~AppLocalizations() override = default;', '']
    for k in order:
        lines.append('  virtual std::string %s(%s) const = 0;' % (k, decl_params(en[k].params)))
    lines += ['', ' protected:', '  using CatalogueCore::CatalogueCore;', '};', '',
              '// The number of members of the interface and of desktop wording pairs.',
              'inline constexpr int kCatalogueMembers = %d;' % len(order),
              'inline constexpr int kDeskWordPairs = %d;' % len(pairs), '',
              '}  // namespace velmo::loc', '']
    return '\n'.join(lines)


def desk_words_source(en, order):
    pairs = [k for k in order if not k.endswith('Desk') and k + 'Desk' in en]
    lines = [BANNER, '#include "l10n_gen/app_localizations_gen.h"', '', '#include "l10n/desk_words.h"', '',
             'namespace velmo::loc {', '',
             'const AppLocalizations& DeskWords::catalogue() const {',
             '  return static_cast<const AppLocalizations&>(*this);', '}', '']
    for k in pairs:
        args = ', '.join(cpp_name(n) for n, _ in en[k].params)
        lines += ['std::string DeskWords::%sShown(%s) const {' % (k, decl_params(en[k].params)),
                  '  return desktopFlag() ? catalogue().%sDesk(%s) : catalogue().%s(%s);' % (k, args, k, args),
                  '}', '']
    lines += ['}  // namespace velmo::loc', '']
    return '\n'.join(lines)


def language_header(tag, entries, order, en):
    cls = class_name(tag)
    base = 'AppLocalizations' if tag == 'en' else class_name('zh' if tag == 'zh_Hant' else 'en')
    base_header = None if tag == 'en' else ('app_localizations_zh.h' if tag == 'zh_Hant' else 'app_localizations_en.h')
    lines = [BANNER, '#pragma once', '#include <memory>', '#include <string>', '']
    lines.append('#include "l10n_gen/%s"' % (base_header or 'app_localizations_gen.h'))
    lines += ['', 'namespace velmo::loc {', '',
              'class %s : public %s {' % (cls, base), ' public:',
              '  explicit %s(std::string localeTag = %s);' % (cls, cpp_string(tag))]
    for k in order:
        lines.append('  std::string %s(%s) const override;' % (k, decl_params(en[k].params)))
    lines += ['};', '', '}  // namespace velmo::loc', '']
    return '\n'.join(lines)


def language_source(tag, entries, order):
    cls = class_name(tag)
    base = 'CatalogueCore' if tag == 'en' else class_name('zh' if tag == 'zh_Hant' else 'en')
    base_init = 'AppLocalizations' if tag == 'en' else base
    lines = [BANNER, '#include "l10n_gen/app_localizations_%s.h"' % tag, '', '#include <utility>', '',
             'namespace velmo::loc {', '',
             '%s::%s(std::string localeTag) : %s(std::move(localeTag)) {}' % (cls, cls, base_init), '']
    for k in order:
        lines += emit_member(cls, entries[k])
        lines.append('')
    lines += ['}  // namespace velmo::loc', '']
    return '\n'.join(lines)


def factory_source():
    lines = [BANNER]
    for tag in LANGUAGES:
        lines.append('#include "l10n_gen/app_localizations_%s.h"' % tag)
    lines += ['', '#include <memory>', '#include <string_view>', '', 'namespace velmo::loc {', '',
              '// The catalogue whose locale tag is tag; nullptr for any other tag.',
              'std::unique_ptr<AppLocalizations> makeCatalogue(std::string_view tag) {']
    for tag in LANGUAGES:
        lines.append('  if (tag == %s) return std::make_unique<%s>();' % (cpp_string(tag), class_name(tag)))
    lines += ['  return nullptr;', '}', '', '}  // namespace velmo::loc', '']
    return '\n'.join(lines)


def outputs(out_dir):
    names = ['app_localizations_gen.h', 'desk_words_gen.cpp', 'catalogue_factory_gen.cpp']
    for tag in LANGUAGES:
        names += ['app_localizations_%s.h' % tag, 'app_localizations_%s.cpp' % tag]
    return [os.path.join(out_dir, 'l10n_gen', n) for n in names]


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--catalogue', required=True, help='folder of the message files')
    ap.add_argument('--out', help='folder that receives l10n_gen/')
    ap.add_argument('--check', action='store_true', help='only check the files')
    ap.add_argument('--stamp', help='file touched after a successful run')
    args = ap.parse_args()
    try:
        catalogues = load(args.catalogue)
    except CatalogueError as e:
        for line in str(e).split('\n'):
            print('error: %s' % line, file=sys.stderr)
        return 1
    if args.check:
        return 0
    en, en_order = catalogues['en']
    gen = os.path.join(args.out, 'l10n_gen')
    os.makedirs(gen, exist_ok=True)
    write_if_changed(os.path.join(gen, 'app_localizations_gen.h'), interface_header(en, en_order))
    write_if_changed(os.path.join(gen, 'desk_words_gen.cpp'), desk_words_source(en, en_order))
    write_if_changed(os.path.join(gen, 'catalogue_factory_gen.cpp'), factory_source())
    for tag in LANGUAGES:
        entries, order = catalogues[tag]
        write_if_changed(os.path.join(gen, 'app_localizations_%s.h' % tag), language_header(tag, entries, order, en))
        write_if_changed(os.path.join(gen, 'app_localizations_%s.cpp' % tag), language_source(tag, entries, order))
    if args.stamp:
        with open(args.stamp, 'w') as f:
            f.write('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
