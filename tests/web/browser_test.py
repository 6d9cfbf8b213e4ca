#!/usr/bin/python3
"""The web page in a real browser (Debian's chromium, headless, driven by selenium).

The page loads without console errors; its title frame read back from the canvas is the
simulator's frame of the same moment; a tap on Play reaches the town map; replay scripts fed
to the page's test entry point give plumtopia-sim's trace; saved progress survives a reload,
also when the page goes in the middle of a run of saves; a missing asset shows the
placeholder and one console line.

usage: browser_test.py --site DIR --sim PROGRAM --assets DIR --replays DIR [unittest args]
"""
import argparse
import base64
import glob
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageChops
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service

HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, '..', '..', 'platform', 'web', 'serve.py')
ARGS = None
# A viewport of another shape than the game's: the picture and the touches go through the
# exact-fit stretch on both axes.
VIEWPORT = (800, 500)
PLAY = (513, 417)  # the Play button in design points, from the title's fifth second on


class Server:
    def __init__(self, folder):
        self.process = subprocess.Popen([sys.executable, SERVE, folder, '--port', '0', '--quiet'],
                                        stdout=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith('http://'):
            self.process.kill()
            raise RuntimeError('serve.py did not start')

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class Browser:
    """One headless chromium with a fresh profile, its console kept."""

    def __init__(self, profile=None, extra_flags=()):
        self.profile = profile or tempfile.mkdtemp(prefix='plumtopia-chromium-')
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--user-data-dir=' + self.profile, '--window-size=%d,%d' % VIEWPORT,
                 # Containers give /dev/shm little room.
                 '--disable-dev-shm-usage']
        if os.geteuid() == 0:
            flags.append('--no-sandbox')
        flags += list(extra_flags)
        for flag in flags:
            options.add_argument(flag)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        self.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': VIEWPORT[0], 'height': VIEWPORT[1], 'deviceScaleFactor': 1, 'mobile': False})
        self.driver.set_script_timeout(120)
        self.console = []

    def quit(self):
        self.driver.quit()

    def open(self, url):
        self.driver.get(url)
        self.wait_for('window.plumtopia !== undefined && window.plumtopia.ready !== undefined', what='the page script')
        result = self.driver.execute_async_script(
            'var done = arguments[arguments.length - 1];'
            'window.plumtopia.ready.then(function () { done("ok"); }, function (e) { done(String(e)); });')
        if result != 'ok':
            raise AssertionError('the page did not start: %s; console: %s' % (result, self.read_console()))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, condition, timeout=30, what=None):
        end = time.time() + timeout
        while time.time() < end:
            if self.js('return ' + condition):
                return
            time.sleep(0.05)
        raise AssertionError('timed out waiting for %s' % (what or condition))

    def read_console(self):
        self.console += self.driver.get_log('browser')
        return self.console

    def canvas(self):
        """The canvas's pixels as an RGB image."""
        data = self.js(
            'var c = document.getElementById("canvas");'
            'var d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;'
            'var s = ""; for (var i = 0; i < d.length; i += 0x8000)'
            '  s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));'
            'return [c.width, c.height, btoa(s)];')
        return Image.frombytes('RGBA', (data[0], data[1]), base64.b64decode(data[2])).convert('RGB')

    def tap(self, x, y):
        """A left click at design point (x, y) through the page's own stretch of the canvas."""
        box = self.js('var r = document.getElementById("canvas").getBoundingClientRect();'
                      'return [r.left, r.top, r.width, r.height];')
        px = box[0] + x / 1024.0 * box[2]
        py = box[1] + (768.0 - y) / 768.0 * box[3]
        for kind in ('mousePressed', 'mouseReleased'):
            self.driver.execute_cdp_cmd('Input.dispatchMouseEvent', {
                'type': kind, 'x': px, 'y': py, 'button': 'left', 'buttons': 1 if kind == 'mousePressed' else 0,
                'clickCount': 1})


def simulator(script, assets=None, seed=1):
    """Runs plumtopia-sim on `script` in a scratch folder: (status, trace, folder)."""
    folder = tempfile.mkdtemp(prefix='plumtopia-web-sim-')
    path = os.path.join(folder, 'script.replay')
    with open(path, 'w') as f:
        f.write(script)
    trace = os.path.join(folder, 'trace.txt')
    status = subprocess.run([ARGS.sim, '--quiet', '--seed', str(seed), '--assets', assets or ARGS.assets,
                             '--data', os.path.join(folder, 'data'), '--trace', trace, path],
                            cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode
    with open(trace) as f:
        return status, f.read(), folder


def difference(a, b):
    """(largest difference of one channel, pixels differing at all) between two RGB images."""
    assert a.size == b.size, '%s vs %s' % (a.size, b.size)
    r, g, bl = ImageChops.difference(a, b).split()
    per_pixel = ImageChops.lighter(ImageChops.lighter(r, g), bl)
    histogram = per_pixel.histogram()
    largest = max(v for v in range(256) if histogram[v]) if any(histogram) else 0
    return largest, a.size[0] * a.size[1] - histogram[0]


def errors(console):
    return [e for e in console if e['level'] == 'SEVERE']


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(ARGS.site)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.browser = Browser()

    def tearDown(self):
        self.browser.quit()
        shutil.rmtree(self.browser.profile, ignore_errors=True)

    def title_frame(self, url, frames):
        self.browser.open(url + '?seed=1&hold=%d' % frames)
        self.browser.wait_for('window.plumtopia.frames() == %d && window.plumtopia.framesPresented > 1' % frames)
        return self.browser.canvas()

    def test_loads_without_console_errors_and_draws_the_simulators_title_frame(self):
        # Half a second in: the title's signs are still swinging in, so any drift shows.
        frame = self.title_frame(self.server.url, 30)
        status, _, folder = simulator('wait 0.5\nscreenshot "title.png"\n')
        self.assertEqual(status, 0)
        expected = Image.open(os.path.join(folder, 'title.png')).convert('RGB')
        largest, differing = difference(frame, expected)
        self.assertLessEqual(largest, 1, '%d pixels differ, by up to %d' % (differing, largest))
        self.assertEqual(self.browser.js('return window.plumtopia.scene()'), 'MainScreen')
        console = self.browser.read_console()
        self.assertEqual(errors(console), [])
        self.assertTrue(any('Plumtopia native entry' in e['message'] for e in console))

    def test_browser_without_wasm_simd_is_told_so(self):
        self.browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                            {'source': 'WebAssembly.validate = function () { return false; };'})
        self.browser.driver.get(self.server.url)
        self.assertIn('too old', self.browser.js('return document.getElementById("status").textContent'))
        self.assertIsNone(self.browser.js('return window.plumtopia === undefined ? null : 1'))

    def test_tap_on_play_reaches_the_town_map_and_starts_the_sound(self):
        self.browser.open(self.server.url + '?seed=1')
        self.browser.wait_for('window.plumtopia.frames() >= 300', what='the title\'s fifth second')
        self.assertFalse(self.browser.js('return window.plumtopia.audioState().unlocked'))
        self.browser.tap(*PLAY)
        self.browser.wait_for('window.plumtopia.scene() == "LevelScreen"', timeout=10, what='the town map')
        # The first touch unlocks the audio, and the map's music plays.
        self.browser.wait_for('window.plumtopia.audioState().music !== null', timeout=10, what='the music')
        state = self.browser.js('return window.plumtopia.audioState()')
        self.assertTrue(state['running'])
        self.assertTrue(state['music'].endswith('BG_Plumcrew.mp3'), state)
        self.assertEqual(errors(self.browser.read_console()), [])

    def test_escape_and_backspace_are_the_back_key(self):
        ended = 'document.getElementById("status").textContent.indexOf("Bye") >= 0'
        for key in ('\ue00c', '\ue003'):  # Escape, Backspace
            with self.subTest(key='Escape' if key == '\ue00c' else 'Backspace'):
                self.on_title()
                # Where the quit box's "yes" will be: nothing there before the back key.
                self.browser.tap(589, 264)
                self.wait_frames(30)
                self.assertFalse(self.browser.js('return ' + ended))
                self.browser.driver.find_element('tag name', 'body').send_keys(key)
                self.wait_frames(30)
                self.browser.tap(589, 264)
                self.browser.wait_for(ended, timeout=10, what='the game to end')
                frames = self.browser.js('return window.plumtopia.frames()')
                time.sleep(0.2)
                self.assertEqual(self.browser.js('return window.plumtopia.frames()'), frames)
        self.assertEqual(errors(self.browser.read_console()), [])

    def test_effects_have_handles_loops_volumes_and_stop(self):
        self.on_title()
        self.browser.tap(100, 100)  # the first touch unlocks the audio
        self.browser.wait_for('window.plumtopia.audioState().running', timeout=10, what='the audio')

        def playing():
            return {e['id']: e for e in self.browser.js('return window.plumtopia.audioState().effects')}

        def play(loop, gain, name='Tap button.mp3'):
            return self.browser.js('return window.plumtopia.testAudio.play(arguments[0], arguments[1], arguments[2])',
                                   name, loop, gain)
        self.browser.js('window.plumtopia.testAudio.volume(1)')
        looped, once = play(True, 0.5), play(False, 1.0)
        self.assertNotEqual(looped, once)
        self.browser.wait_for('window.plumtopia.audioState().effects.some(function (e) { return e.id == %d; })' %
                              looped, timeout=10, what='the looping effect')
        self.assertTrue(playing()[looped]['loop'])
        self.assertAlmostEqual(playing()[looped]['gain'], 0.5, places=3)
        # The one-shot ends by itself; the loop goes on.
        self.browser.wait_for('!window.plumtopia.audioState().effects.some(function (e) { return e.id == %d; })' %
                              once, timeout=10, what='the one-shot to end')
        time.sleep(0.3)
        self.assertIn(looped, playing())
        # The effects volume applies to what plays already.
        self.browser.js('window.plumtopia.testAudio.volume(0.5)')
        self.assertAlmostEqual(playing()[looped]['gain'], 0.25, places=3)
        # Stopping an old handle stops nothing else; stopping the loop's stops it.
        self.browser.js('window.plumtopia.testAudio.stop(arguments[0])', once)
        self.assertIn(looped, playing())
        self.browser.js('window.plumtopia.testAudio.stop(arguments[0])', looped)
        self.assertNotIn(looped, playing())
        more = [play(True, 1.0), play(True, 1.0)]
        self.browser.wait_for('window.plumtopia.audioState().effects.length >= 2', timeout=10, what='two loops')
        self.browser.js('window.plumtopia.testAudio.stopAll()')
        self.assertEqual(playing(), {})
        # A missing file: a handle, no sound, one line naming it.
        missing = play(False, 1.0, 'No such sound.mp3')
        self.assertGreater(missing, max(more))
        self.assertEqual(len([e for e in self.browser.read_console() if 'No such sound.mp3' in e['message']]), 1)
        self.assertEqual(errors(self.browser.read_console()), [])

    def test_replays_give_the_simulators_trace(self):
        self.browser.open(self.server.url + '?seed=1')
        scripts = sorted(glob.glob(os.path.join(ARGS.replays, '*.replay')))
        self.assertTrue(scripts)
        for path in scripts:
            with self.subTest(script=os.path.basename(path)):
                with open(path) as f:
                    text = f.read()
                status, expected, _ = simulator(text, seed=3)
                result = self.browser.js('return window.plumtopia.replay(arguments[0], 3)', text)
                self.assertEqual(result['status'], status)
                self.assertEqual(result['trace'], expected)
                self.assertGreater(len(expected.splitlines()), 5)

    def setting(self, key):
        return self.browser.js('return window.plumtopia.setting(arguments[0])', key)

    def cities(self):
        return [self.setting('City_%d' % i) for i in range(1, 6)]

    def test_progress_survives_a_reload_and_an_interrupted_run_of_saves(self):
        url = self.server.url + '?seed=1'
        self.browser.open(url)
        # A fresh browser: the game's first-run defaults.
        self.assertTrue(self.setting('FirsTime'))
        self.assertEqual(self.cities(), [False] * 5)
        self.browser.js('window.plumtopia.testSave(2)')
        self.browser.driver.execute_async_script(
            'var done = arguments[arguments.length - 1]; window.plumtopia.saved().then(done);')
        self.browser.open(url)
        self.assertEqual(self.cities(), [True, True, False, False, False])
        self.assertTrue(self.setting('FirsTime'))

        # Saves back to back, each in a task of its own, and the page is left in the middle.
        for leave_after_ms in (5, 40, 150):
            self.browser.js(
                'var n = 0; (function next() { window.plumtopia.testSave(n % 6); n++; setTimeout(next, 0); })();')
            time.sleep(leave_after_ms / 1000.0)
            self.browser.open(url)
            cities = self.cities()
            # Whatever save it was, it is one save whole: cities 1..k repaired, none beyond.
            k = cities.count(True)
            self.assertEqual(cities, [True] * k + [False] * (5 - k), 'after %d ms' % leave_after_ms)
            self.assertTrue(self.setting('FirsTime'), 'the store fell back to defaults')
        self.assertEqual(errors(self.browser.read_console()), [])

    def wait_frames(self, count):
        """Until the game has run `count` more frames (half a second at 30)."""
        self.browser.wait_for('window.plumtopia.frames() >= %d' % (self.browser.js('return window.plumtopia.frames()') + count))

    def on_title(self, query='?seed=1'):
        self.browser.open(self.server.url + query)
        self.browser.wait_for('window.plumtopia.frames() >= 300', what='the title\'s fifth second')

    def test_rate_and_more_open_new_tabs_and_share_downloads_the_picture(self):
        downloads = tempfile.mkdtemp(prefix='plumtopia-web-downloads-')
        try:
            self.browser.driver.execute_cdp_cmd('Browser.setDownloadBehavior',
                                                {'behavior': 'allow', 'downloadPath': downloads})
            self.on_title()
            # New tabs are noted instead of opened: the tests reach no outside address.
            self.browser.js('window.opened = []; window.open = function (url, target, features) {'
                            '  window.opened.push([url, target, features]); return null; };')
            self.browser.tap(178, 600)
            self.browser.wait_for('window.opened.length == 1', timeout=10, what='the rate page')
            self.browser.tap(508, 168)
            self.browser.wait_for('window.opened.length == 2', timeout=10, what='the More page')
            opened = self.browser.js('return window.opened')
            self.assertEqual([o[0] for o in opened],
                             ['https://play.google.com/store/apps/details?id=com.plumcrew.plumtopia',
                              'https://play.google.com/store/apps/developer?id=Plumcrew'])
            self.assertTrue(all(o[1] == '_blank' and 'noopener' in o[2] for o in opened), opened)
            # Only http and https addresses with a host leave the game.
            for url, opens in (('http://example.org/a?b#c', True), ('https://example.org', True),
                               ('javascript:alert(1)', False), ('file:///etc/passwd', False),
                               ('data:text/html,hi', False), ('https:///no-host', False), ('ftp://example.org', False),
                               ('', False)):
                self.assertEqual(self.browser.js('return window.plumtopia.testOpenUrl(arguments[0])', url), opens, url)
            self.assertEqual([o[0] for o in self.browser.js('return window.opened')][2:],
                             ['http://example.org/a?b#c', 'https://example.org'])

            self.browser.tap(847, 600)
            path = os.path.join(downloads, 'Plumtopia-PlumcrewTeamPic.png')
            end = time.time() + 15
            while not os.path.exists(path) and time.time() < end:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(path), os.listdir(downloads))
            time.sleep(0.3)
            with Image.open(path) as picture:
                self.assertEqual(picture.size, (1024, 768))
            self.browser.wait_for('!document.getElementById("notice").hidden', timeout=5, what='the notice')
            self.assertIn('Plumtopia-PlumcrewTeamPic.png', self.browser.js('return document.getElementById("notice").textContent'))
            self.assertEqual(errors(self.browser.read_console()), [])
        finally:
            shutil.rmtree(downloads, ignore_errors=True)

    def test_alert_is_an_in_page_dialog_with_the_hosts_button_mapping(self):
        self.browser.open(self.server.url + '?seed=1')
        self.browser.js('window.plumtopia.testSave(5)')
        self.browser.driver.execute_async_script(
            'var done = arguments[arguments.length - 1]; window.plumtopia.saved().then(done);')
        self.on_title()
        self.browser.tap(*PLAY)
        # Every building repaired: the map asks whether to start again.
        self.browser.wait_for('document.querySelector(".plumtopia-alert") !== null', timeout=10, what='the alert')
        buttons = self.browser.js('return Array.from(document.querySelectorAll(".plumtopia-alert button"))'
                                  '.map(function (b) { return [b.textContent, b.dataset.button]; })')
        self.assertEqual(buttons, [['Keep Playing', '-2'], ['Yes', '-1']])
        # The game stands still while it is up.
        frames = self.browser.js('return window.plumtopia.frames()')
        time.sleep(0.3)
        self.assertEqual(self.browser.js('return window.plumtopia.frames()'), frames)
        self.browser.js('document.querySelector(".plumtopia-alert button[data-button=\'-1\']").click()')
        self.browser.wait_for('!window.plumtopia.setting("City_5")', timeout=10, what='the reset')
        self.assertEqual(self.cities(), [False] * 5)
        self.assertIsNone(self.browser.js('return document.querySelector(".plumtopia-alert")'))
        self.assertGreater(self.browser.js('return window.plumtopia.frames()'), frames)
        # The game's own save of the reset is in the browser's storage: a reload keeps it.
        self.browser.driver.execute_async_script(
            'var done = arguments[arguments.length - 1]; window.plumtopia.saved().then(done);')
        self.browser.open(self.server.url + '?seed=1')
        self.assertEqual(self.cities(), [False] * 5)
        self.assertTrue(self.setting('FirsTime'))

    def test_hidden_page_is_the_background(self):
        self.on_title()
        self.browser.tap(100, 100)  # unlocks the audio
        self.browser.wait_for('window.plumtopia.audioState().running', timeout=10, what='the audio')

        def visibility(hidden):
            self.browser.js('Object.defineProperty(document, "hidden", {configurable: true, get: function () {'
                            '  return %s; }}); document.dispatchEvent(new Event("visibilitychange"));' %
                            ('true' if hidden else 'false'))
        visibility(True)
        frames = self.browser.js('return window.plumtopia.frames()')
        time.sleep(0.5)
        self.assertEqual(self.browser.js('return window.plumtopia.frames()'), frames)
        self.browser.wait_for('!window.plumtopia.audioState().running', timeout=5, what='the audio to pause')
        visibility(False)
        start = self.browser.js('return [window.plumtopia.frames(), performance.now()]')
        time.sleep(0.5)
        end = self.browser.js('return [window.plumtopia.frames(), performance.now()]')
        # Play goes on at 60 frames a second; the time away is not played (no catch-up burst).
        played = end[0] - start[0]
        expected = (end[1] - start[1]) / 1000.0 * 60.0
        self.assertGreater(played, 0)
        self.assertLess(played, expected + 4, '%d frames in %.0f ms' % (played, end[1] - start[1]))
        self.browser.wait_for('window.plumtopia.audioState().running', timeout=5, what='the audio to resume')

    def test_missing_asset_shows_the_placeholder_and_one_console_line(self):
        missing = 'Rate_btn.png'
        site = tempfile.mkdtemp(prefix='plumtopia-web-site-')
        pack = tempfile.mkdtemp(prefix='plumtopia-web-pack-')
        try:
            shutil.copytree(ARGS.site, site, dirs_exist_ok=True)
            os.remove(os.path.join(site, 'assets', missing))
            listing = os.path.join(site, 'assets', 'assets.txt')
            with open(listing) as f:
                names = [n for n in f.read().splitlines() if n != missing]
            with open(listing, 'w') as f:
                f.write(''.join(n + '\n' for n in names))
            shutil.copytree(ARGS.assets, pack, dirs_exist_ok=True)
            os.remove(os.path.join(pack, missing))

            server = Server(site)
            try:
                frame = self.title_frame(server.url, 30)
            finally:
                server.stop()
            status, _, folder = simulator('wait 0.5\nscreenshot "title.png"\n', assets=pack)
            self.assertEqual(status, 0)
            expected = Image.open(os.path.join(folder, 'title.png')).convert('RGB')
            largest, differing = difference(frame, expected)
            self.assertLessEqual(largest, 1, '%d pixels differ, by up to %d' % (differing, largest))
            # The placeholder is there: the frame is not the normal title's.
            status, _, normal = simulator('wait 0.5\nscreenshot "title.png"\n')
            self.assertGreater(difference(frame, Image.open(os.path.join(normal, 'title.png')).convert('RGB'))[1], 1000)
            console = self.browser.read_console()
            naming = [e['message'] for e in console if missing in e['message']]
            self.assertEqual(len(naming), 1, naming)
            self.assertEqual(errors(console), [])
            self.assertEqual(self.browser.js('return window.plumtopia.scene()'), 'MainScreen')
        finally:
            shutil.rmtree(site, ignore_errors=True)
            shutil.rmtree(pack, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--site', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--assets', required=True)
    parser.add_argument('--replays', required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ('site', 'sim', 'assets', 'replays'):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
