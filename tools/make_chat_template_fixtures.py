#!/usr/bin/env python3
"""Writes the expected renderings of the chat-template tests with python3-jinja2, configured as
the model hub's tokenizers render chat templates: a sandbox, blocks that trim the line break after
them and strip the indentation before them, loop controls, raise_exception, and a tojson that keeps
non-ASCII text and writes ", " and ": " between items.

Usage: tools/make_chat_template_fixtures.py   (rewrites tests/fixtures/tokenizer/renderings.json)
"""
import json
import os

import jinja2.ext
from jinja2.sandbox import ImmutableSandboxedEnvironment

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', 'tests', 'fixtures', 'tokenizer')


class TemplateFailure(Exception):
    pass


def raise_exception(message):
    raise TemplateFailure(message)


def tojson(value, indent=None):
    return json.dumps(value, ensure_ascii=False, indent=indent)


def environment():
    env = ImmutableSandboxedEnvironment(trim_blocks=True, lstrip_blocks=True,
                                       extensions=[jinja2.ext.loopcontrols])
    env.filters['tojson'] = tojson
    env.globals['raise_exception'] = raise_exception
    return env


SYSTEM = {'role': 'system', 'content': 'Translate the sermon from Korean to English.\nKeep names as they are.'}
CASES = [
    ('turns', 'system and one user line', [SYSTEM, {'role': 'user', 'content': '  하나님은 사랑이십니다.  '}]),
    ('turns', 'alternating turns without a system line', [
        {'role': 'user', 'content': '오늘 본문은 요한복음 3장 16절입니다.'},
        {'role': 'assistant', 'content': "Today's passage is John 3:16."},
        {'role': 'user', 'content': 'Let us pray.'},
    ]),
    ('turns', 'a broken order of roles', [{'role': 'assistant', 'content': 'Hello.'}]),
    ('features', 'the language templates use', [
        SYSTEM,
        {'role': 'user', 'content': ' 은혜 '},
        {'role': 'assistant', 'content': 'Grace'},
    ]),
]


def main():
    env = environment()
    cases = []
    for name, title, messages in CASES:
        source = open(os.path.join(FIXTURES, name + '.jinja'), encoding='utf-8').read()
        context = {'messages': messages, 'add_generation_prompt': True, 'bos_token': '<bos>', 'eos_token': '<eos>'}
        case = {'template': name + '.jinja', 'title': title, 'context': context}
        try:
            case['rendered'] = env.from_string(source).render(**context)
        except TemplateFailure as failure:
            case['refused'] = str(failure)
        cases.append(case)
    with open(os.path.join(FIXTURES, 'renderings.json'), 'w', encoding='utf-8') as out:
        json.dump(cases, out, ensure_ascii=False, indent=2)
        out.write('\n')


if __name__ == '__main__':
    main()
