#!/usr/bin/python3
"""Measures the web page: its weight as served compressed, the time from load to the first
title frame, and the frame time in headless chromium (render + put to the canvas) against the
native renderer on the same scene (the title half a second in, seed 1).

usage: measure.py [--site build/web/site] [--native build/release/bench/web/title_frame_bench]
                  [--loads 5] [--frames 300]
"""
import argparse
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import browser_test  # noqa: E402  (the tests' server and browser)


def page_weight(site):
    """(bytes, bytes gzip-compressed) of each part the page loads."""
    parts = {'page (html + js)': ['index.html', 'plumtopia.js'], 'wasm': ['plumtopia.wasm']}
    with open(os.path.join(site, 'assets', 'assets.txt')) as f:
        parts['assets'] = ['assets/assets.txt'] + ['assets/' + n for n in f.read().splitlines() if n]
    weights = {}
    for part, files in parts.items():
        raw = packed = 0
        for name in files:
            with open(os.path.join(site, name), 'rb') as f:
                data = f.read()
            raw += len(data)
            packed += len(gzip.compress(data, compresslevel=6))
        weights[part] = (raw, packed, len(files))
    return weights


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--site', default=os.path.join(ROOT, 'build', 'web', 'site'))
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'release', 'bench', 'web', 'title_frame_bench'))
    parser.add_argument('--loads', type=int, default=5)
    parser.add_argument('--frames', type=int, default=300)
    args = parser.parse_args()

    weights = page_weight(args.site)
    print('page weight (gzip -6 as a compressing server sends it):')
    for part, (raw, packed, count) in weights.items():
        print('  %-17s %4d files %8.1f KiB -> %8.1f KiB' % (part, count, raw / 1024, packed / 1024))
    raw = sum(w[0] for w in weights.values())
    packed = sum(w[1] for w in weights.values())
    print('  %-17s %4s       %8.1f KiB -> %8.1f KiB' % ('total', '', raw / 1024, packed / 1024))

    server = browser_test.Server(args.site)
    try:
        firsts = []
        for _ in range(args.loads):
            browser = browser_test.Browser()
            try:
                browser.open(server.url + '?seed=1')
                browser.wait_for('window.plumtopia.firstFrameAt !== null')
                firsts.append(browser.js('return window.plumtopia.firstFrameAt'))
            finally:
                browser.quit()
                shutil.rmtree(browser.profile, ignore_errors=True)
        print('load to first title frame (fresh profile, localhost, uncompressed): median %.0f ms of %s' %
              (statistics.median(firsts), ', '.join('%.0f' % f for f in firsts)))

        browser = browser_test.Browser()
        try:
            browser.open(server.url + '?seed=1&hold=30')
            browser.wait_for('window.plumtopia.frames() == 30')
            times = browser.js(
                'var out = []; for (var i = 0; i < arguments[0] + 20; i++) {'
                '  var t = window.plumtopia.measureFrames(1).split(" ").map(Number);'
                '  if (i >= 20) out.push(t); } return out;', args.frames)
        finally:
            browser.quit()
            shutil.rmtree(browser.profile, ignore_errors=True)
    finally:
        server.stop()
    render = statistics.median(t[0] for t in times)
    put = statistics.median(t[1] for t in times)
    both = statistics.median(t[0] + t[1] for t in times)
    native = float(subprocess.run([args.native, str(args.frames)], check=True, capture_output=True, text=True).stdout)
    print('title frame, median of %d: wasm render %.2f ms + put %.2f ms = %.2f ms; native render %.2f ms' %
          (args.frames, render, put, both, native))
    print('  wasm frame / native frame: %.2fx (render alone %.2fx)' % (both / native, render / native))


if __name__ == '__main__':
    main()
