#!/usr/bin/python3
"""Serves the web page's folder on localhost and prints its address.

usage: serve.py FOLDER [--port N] [--quiet]   (port 0 picks a free one)
"""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript', '.mp3': 'audio/mpeg',
                      '.plist': 'application/xml', '.ttf': 'font/ttf', '.txt': 'text/plain; charset=utf-8'}
    quiet = False

    def end_headers(self):
        # A rebuilt page is picked up on reload.
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description='Serve the Plumtopia web page on localhost.')
    parser.add_argument('folder')
    parser.add_argument('--port', type=int, default=8060)
    parser.add_argument('--quiet', action='store_true')
    args = parser.parse_args()
    Handler.quiet = args.quiet
    handler = functools.partial(Handler, directory=args.folder)
    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', args.port), handler)
    except OSError as error:
        sys.exit(f'serve.py: cannot listen on 127.0.0.1:{args.port}: {error.strerror}')
    print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
