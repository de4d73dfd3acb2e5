"""The page in a real browser: headless Chromium, driven by Selenium, loads
the web build's page (build/web/page, or QUORVET_PAGE) from a static server
on 127.0.0.1 and is checked as a user sees it: the example's report, the
downloaded bytes, a failure report, the plot of a diverging run, and that
the page asks for nothing but its own files. Screenshots go to
build/web-screens (or QUORVET_SCREENS).

Chromium is `chromium` on PATH, or QUORVET_CHROMIUM; its driver
`chromedriver`, or QUORVET_CHROMEDRIVER. Run with Debian's python3, which
has python3-selenium."""
import functools
import http.server
import json
import os
import pathlib
import shutil
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

TOP = pathlib.Path(__file__).resolve().parents[2]
PAGE = pathlib.Path(os.environ.get("QUORVET_PAGE", TOP / "build" / "web" / "page"))
SCREENS = pathlib.Path(os.environ.get("QUORVET_SCREENS", TOP / "build" / "web-screens"))
GOLDEN = TOP / "tests" / "fixtures" / "example" / "quorvet.txt"
EXAMPLE = (TOP / "examples" / "quorvet.ent").read_bytes()
PAGE_FILES = {"/", "/index.html", "/page.css", "/page.js", "/quorvet.js"}

# The example with gamma 1.3 and an area ratio of 50, and a tolerance of
# 0.02: Pa * area ratio * throat area exceeds the thrust, and the rows swing.
DIVERGING = "1000\n1.0E5\n50\n1.3\n0.02\n50\n0.02\n"


def shown(report_bytes):
    """A report or failure report as the page shows it: Windows-1252 text,
    CR LF as line ends."""
    return report_bytes.decode("cp1252").replace("\r\n", "\n")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    requested = []

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        QuietHandler.requested.append(self.path)
        super().do_GET()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (PAGE / "index.html").exists():
            raise unittest.SkipTest(f"no page built in {PAGE}")
        handler = functools.partial(QuietHandler, directory=str(PAGE))
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.origin = f"http://127.0.0.1:{cls.server.server_address[1]}"
        cls.profile = tempfile.TemporaryDirectory(prefix="quorvet-chromium-")
        cls.downloads = pathlib.Path(cls.profile.name) / "downloads"
        cls.downloads.mkdir()
        options = webdriver.ChromeOptions()
        options.binary_location = os.environ.get("QUORVET_CHROMIUM") or shutil.which("chromium") or "chromium"
        for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--window-size=1280,1500",
                         f"--user-data-dir={pathlib.Path(cls.profile.name) / 'profile'}"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {
            "download.default_directory": str(cls.downloads), "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        driver_path = os.environ.get("QUORVET_CHROMEDRIVER") or shutil.which("chromedriver") or "chromedriver"
        cls.driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
        cls.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                   {"behavior": "allow", "downloadPath": str(cls.downloads)})
        SCREENS.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        cls.server.server_close()
        cls.profile.cleanup()

    def load(self, width=1280):
        self.driver.set_window_size(width, 1500)
        self.driver.get(self.origin + "/index.html")
        WebDriverWait(self.driver, 30).until(
            lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")

    def run_parameters(self, text, by_keyboard=False):
        area = self.driver.find_element(By.ID, "parameters")
        area.clear()
        area.send_keys(text)
        if by_keyboard:
            area.send_keys(Keys.CONTROL, Keys.ENTER)
        else:
            self.driver.find_element(By.ID, "run").click()

    def text_of(self, element_id):
        return self.driver.execute_script(f"return document.getElementById('{element_id}').textContent")

    def points(self, panel):
        return [float(p.get_attribute("data-value")) for p in
                self.driver.find_elements(By.CSS_SELECTOR, f"#plot polygon[data-panel='{panel}']")]

    def test_example_report_and_download(self):
        self.load()
        golden = GOLDEN.read_bytes()
        self.assertEqual(self.text_of("report"), shown(golden))
        # The accented labels are the report's own letters.
        self.assertIn("Razão entre os calores específicos", self.driver.find_element(By.ID, "report").text)
        self.assertTrue(self.driver.find_element(By.ID, "failure-box").get_attribute("hidden"))
        self.driver.save_screenshot(str(SCREENS / "example.png"))
        self.driver.find_element(By.ID, "download").click()
        target = self.downloads / "quorvet.txt"
        deadline = time.monotonic() + 30
        while not target.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(target.read_bytes(), golden)

    def test_opened_file_runs_with_its_exact_bytes(self):
        # A lone CR ends the value and the rest of its line is lost: read
        # as it is, this file is the example; the text area would make the
        # CR a line end, and 5000 the ambient pressure.
        opened = pathlib.Path(self.profile.name) / "quorvet.ent"
        opened.write_bytes(EXAMPLE.replace(b"1000\r\n", b"1000\r5000\r\n", 1))
        self.load()
        self.run_parameters("1\n")  # a failing run first: the file must replace it
        chooser = self.driver.find_element(By.ID, "open-file")
        self.driver.execute_script("arguments[0].hidden = false", chooser)
        chooser.send_keys(str(opened))
        WebDriverWait(self.driver, 10).until(lambda d: d.find_element(By.ID, "opened").text != "")
        self.assertEqual(self.driver.find_element(By.ID, "opened").text,
                         f"Opened quorvet.ent ({len(EXAMPLE) + 5} bytes).")
        self.assertEqual(self.text_of("report"), shown(GOLDEN.read_bytes()))
        self.assertTrue(self.driver.find_element(By.ID, "failure-box").get_attribute("hidden"))

    def test_opened_as_a_file(self):
        # No server: the page is opened from disk, as from the unpacked zip.
        self.driver.get((PAGE / "index.html").as_uri())
        WebDriverWait(self.driver, 30).until(
            lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        self.assertEqual(self.text_of("report"), shown(GOLDEN.read_bytes()))

    def test_example_settles(self):
        self.load()
        self.assertEqual(self.driver.find_element(By.ID, "verdict").get_attribute("data-shape"), "settling")
        # The golden report's 20 rows: the change shrinks to below the
        # tolerance, the pressure stays positive, overshooting by turns.
        changes = self.points("change")
        self.assertEqual(len(changes), 20)
        self.assertTrue(all(b < a for a, b in zip(changes, changes[1:])), changes)
        self.assertLess(changes[-1], 1.0E-3)
        pressures = self.points("pressure")
        self.assertEqual(pressures[-1], 2.400895887E+06)
        self.assertTrue(all(p > 0 for p in pressures), pressures)

    def test_failure_reports(self):
        # The text a user sees on standard error, and the report as far as
        # the run wrote it.
        cases = [
            ("1.4adim in place of the thrust", EXAMPLE.decode().replace("1000", "1.4adim", 1),
             b"\r\nrun-time error F6103: READ(quorvet.ent)\r\n- not a real value\r\n", None),
            ("a zero throat diameter", EXAMPLE.decode().replace("0.02", "0", 1),
             b"\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n",
             "     Iteração   Pe (Pa)"[3:]),
        ]
        self.load()
        for index, (name, parameters, failure, last_line) in enumerate(cases):
            with self.subTest(name):
                self.run_parameters(parameters, by_keyboard=index == 1)
                self.assertFalse(self.driver.find_element(By.ID, "failure-box").get_attribute("hidden"))
                self.assertEqual(self.text_of("failure"), shown(failure))
                self.driver.save_screenshot(str(SCREENS / f"failure-{index + 1}.png"))
                report = self.text_of("report")
                if last_line is None:
                    self.assertEqual(report, "")  # no block before a read failure
                else:
                    # The blocks up to the column heading, no row after it.
                    lines = report.split("\n")
                    self.assertEqual(lines[3], "     DADOS")
                    self.assertTrue(lines[-2].startswith(last_line), lines[-2])
                    self.assertEqual(lines[-1], "")

    def test_diverging_rows_swing(self):
        self.load(width=390)
        self.run_parameters(DIVERGING)
        self.assertEqual(self.driver.find_element(By.ID, "verdict").get_attribute("data-shape"), "swinging")
        pressures = self.points("pressure")
        self.assertGreater(len(pressures), 10)
        steps = [b - a for a, b in zip(pressures, pressures[1:])]
        turns = sum(1 for s, t in zip(steps, steps[1:]) if (s > 0) != (t > 0))
        self.assertEqual(turns, len(steps) - 1, pressures)  # up, down, up, ...
        # ... from one side of zero to the other, row after row.
        self.assertTrue(all((a > 0) != (b > 0) for a, b in zip(pressures[1:], pressures[2:])), pressures)
        rising = self.driver.find_elements(By.CSS_SELECTOR, "#plot polygon.rise[data-panel='pressure']")
        falling = self.driver.find_elements(By.CSS_SELECTOR, "#plot polygon.fall[data-panel='pressure']")
        self.assertLessEqual(abs(len(rising) - len(falling)), 1)
        self.driver.save_screenshot(str(SCREENS / "diverging-phone.png"))
        # At a phone's width the page needs no sideways scrolling; the
        # report scrolls in its own box.
        self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"), 390)

    def test_no_request_beyond_its_own_files(self):
        QuietHandler.requested.clear()
        self.driver.get_log("performance")  # what came before
        self.load()
        self.run_parameters(DIVERGING)
        self.driver.find_element(By.ID, "download").click()
        time.sleep(1)
        self.assertLessEqual(set(QuietHandler.requested), PAGE_FILES)
        urls = set()
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.add(message["params"]["request"]["url"])
        foreign = {u for u in urls if not (u.startswith(self.origin + "/") and
                                           u[len(self.origin):] in PAGE_FILES) and not u.startswith(("blob:", "data:"))}
        self.assertEqual(foreign, set())
        # Nothing was refused either: the page tried no other request.
        refused = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(refused, [])


if __name__ == "__main__":
    unittest.main()
