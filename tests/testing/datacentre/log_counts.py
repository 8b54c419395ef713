#!/usr/bin/env python3
"""Counts an access log (combined format) independently of the data centre.

A page view is a GET answered 200-299 or 304 whose path (the target without
scheme, host, query and fragment) does not end in a page-furniture file type;
a visitor is the client address with the browser identification. Crawlers
(an identification with "bot", "spider" or "crawl") and requests for
robots.txt, sitemaps, favicon.ico, ads.txt and /.well-known/ are no page
views.

Prints "visitors N", "views N" and one "page COUNT PATH" line per page.
"""
import re
import sys
from collections import Counter

LINE = re.compile(r'^(\S+) \S+ \S+ \[([^\]]+)\] "((?:[^"\\]|\\.)*)" (\d{3}) \S+'
                  r'(?: "((?:[^"\\]|\\.)*)" "((?:[^"\\]|\\.)*)")?\s*$')
TIME = re.compile(r'^(\d{1,2})/([A-Za-z]{3})/(\d{4}):(\d{2}):(\d{2}):(\d{2}) ([+-])(\d{2})(\d{2})$')
MONTHS = 'jan feb mar apr may jun jul aug sep oct nov dec'.split()
CRAWLER = re.compile(r'bot|spider|crawl', re.I)
ROBOT_FILES = {'/robots.txt', '/sitemap.xml', '/favicon.ico', '/ads.txt'}
FURNITURE = set('css js png jpg jpeg gif ico svg webp bmp woff woff2 ttf eot otf map'.split())


def unescape(text):
    return re.sub(r'\\(.)', r'\1', text or '')


def main(path):
    pages = Counter()
    visitors = set()
    with open(path, 'rb') as log:
        for raw in log:
            if len(raw.rstrip(b'\n')) > 64 * 1024:
                continue
            text = raw.decode('utf-8', 'replace').strip()
            m = LINE.match(text)
            t = TIME.match(m.group(2)) if m else None
            if not t or t.group(2).lower() not in MONTHS:
                continue
            request = unescape(m.group(3)).split(' ')
            if len(request) < 2:
                continue
            target = re.sub(r'^[A-Za-z][A-Za-z0-9+.-]*://[^/]*', '', request[1])
            target = re.split(r'[?#]', target, maxsplit=1)[0] or '/'
            status = int(m.group(4))
            last = target.rsplit('/', 1)[-1]
            furniture = '.' in last and last.rsplit('.', 1)[1].lower() in FURNITURE
            if request[0] != 'GET' or not (200 <= status < 300 or status == 304) or furniture:
                continue
            if CRAWLER.search(unescape(m.group(6))) or target.lower() in ROBOT_FILES \
                    or target.startswith('/.well-known/'):
                continue
            pages[target] += 1
            visitors.add(m.group(1) + '\t' + unescape(m.group(6)))
    print('visitors', len(visitors))
    print('views', sum(pages.values()))
    for page, count in sorted(pages.items()):
        print('page', count, page)


if __name__ == '__main__':
    main(sys.argv[1])
