#!/usr/bin/python3
"""The printer application's web pages in headless Chromium.

Starts clx-printer-app on a private port, state directory and socket, with
its web logins checked by pam_wrapper's pam_matrix against a password file
of the test's own (the machine's PAM set-up is never used), adds a printer
on a file device, and then, as a user would in the browser:

- logs in (a wrong password and no password are refused);
- on "Label settings" checks that choice lists show the settings window's
  texts and send the IPP keywords, sets the function character and a user
  command, has a value refused (the rules' message under the field's
  caption, unlike the success banner, the typed text kept, nothing of that
  form stored), and adds and edits a stock;
- sets the darkness to its highest level;
- checks that no page logged a JavaScript error.

The next job, printed on the new stock, must carry the darkness, the user
command and the stock's size. The page's language follows the browser's
Accept-Language: both Chinese forms, a preference list, and Chromium's own
language setting.

    web_page.py --app PATH/clx-printer-app --ppd PATH/corvan-clx203.ppd
"""
import argparse
import base64
import glob
import grp
import os
import pwd
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import Select, WebDriverWait

PASSWORD = "label-test-secret"
PAM_SERVICE = "clx-printer-app-test"
PAM_DIR = "/usr/lib/x86_64-linux-gnu/pam_wrapper"
CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--no-first-run", "--window-size=1280,4000",
    # PAPPL's page header asks for web fonts; no name but loopback resolves.
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- a few IPP requests, encoded by hand (RFC 8010) ---------------------------

def ipp_attr(tag, name, value):
    data = struct.pack(">i", value) if isinstance(value, int) else value.encode()
    return struct.pack(">BH", tag, len(name)) + name.encode() + struct.pack(">H", len(data)) + data


def ipp_message(operation, operation_attrs, group_tag=None, group_attrs=()):
    out = struct.pack(">BBHI", 2, 0, operation, 1) + b"\x01"
    out += ipp_attr(0x47, "attributes-charset", "utf-8")
    out += ipp_attr(0x48, "attributes-natural-language", "en")
    for attr in operation_attrs:
        out += ipp_attr(*attr)
    if group_tag:
        out += bytes([group_tag]) + b"".join(ipp_attr(*a) for a in group_attrs)
    return out + b"\x03"


def ipp_post(url, body, auth=None):
    request = urllib.request.Request(url, data=body, headers={"Content-Type": "application/ipp"})
    if auth:
        request.add_header("Authorization", "Basic " + base64.b64encode(auth.encode()).decode())
    with urllib.request.urlopen(request, timeout=30) as response:
        data = response.read()
    return struct.unpack(">H", data[2:4])[0]


def png(width, height):
    """A grey-scale PNG: black label with a white frame."""
    rows = b""
    for y in range(height):
        edge = y < 8 or y >= height - 8
        row = bytes(255 if edge or x < 8 or x >= width - 8 else 0 for x in range(width))
        rows += b"\x00" + row

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


# --- the application -------------------------------------------------------

class App:
    def __init__(self, binary, tmp, login):
        self.login = login
        self.tmp = tmp
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.user = pwd.getpwuid(os.getuid()).pw_name
        pam = os.path.join(tmp, "pam.d")
        os.mkdir(pam)
        passdb = os.path.join(tmp, "passdb")
        with open(passdb, "w") as f:
            f.write("%s:%s:%s\n" % (self.user, PASSWORD, PAM_SERVICE))
        with open(os.path.join(pam, PAM_SERVICE), "w") as f:
            for kind in ("auth", "account"):
                f.write("%s required %s/pam_matrix.so passdb=%s\n" % (kind, PAM_DIR, passdb))
        # Root administers by itself; an ordinary user through its own group.
        group = "lpadmin" if os.getuid() == 0 else grp.getgrgid(os.getgid()).gr_name
        env = dict(os.environ)
        # The main loop's socket goes there (the machine's /run is not ours).
        env.update({"SNAP_COMMON": tmp, "TMPDIR": tmp, "ASAN_OPTIONS": "detect_leaks=0"})
        if login:
            env.update({"LD_PRELOAD": "libpam_wrapper.so", "PAM_WRAPPER": "1",
                        "PAM_WRAPPER_SERVICE_DIR": pam})
        self.log = os.path.join(tmp, "app.log")
        self.process = subprocess.Popen(
            [binary, "server", "-o", "state-directory=" + os.path.join(tmp, "state"),
             "-o", "server-port=%d" % self.port, "-o", "log-file=" + self.log,
             "-o", "log-level=debug",
             "-o", "auth-service=" + (PAM_SERVICE if login else "none"),
             "-o", "admin-group=" + group],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(tmp, "app.err"), "w"))
        for _ in range(100):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.2)
        fail("the application did not start:\n" + self.tail())

    def tail(self):
        text = ""
        for name in ("app.err", "app.log"):
            path = os.path.join(self.tmp, name)
            if os.path.exists(path):
                text += open(path, errors="replace").read()[-4000:]
        return text

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def get(self, path, auth=None, language=None):
        request = urllib.request.Request(self.base + path)
        if auth:
            request.add_header("Authorization",
                               "Basic " + base64.b64encode(auth.encode()).decode())
        if language:
            request.add_header("Accept-Language", language)
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return response.status, response.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as error:
            return error.code, ""

    def add_printer(self, name, device, driver):
        body = ipp_message(0x4C, [
            (0x45, "system-uri", "ipp://localhost/ipp/system"),
            (0x44, "printer-service-type", "print"),
            (0x44, "smi55357-driver", driver),
            (0x45, "smi55357-device-uri", "file://" + device),
        ], 0x04, [(0x42, "printer-name", name)])
        status = ipp_post(self.base + "/ipp/system", body, "%s:%s" % (self.user, PASSWORD))
        if status >= 0x100:
            fail("Create-Printer answered 0x%04x:\n%s" % (status, self.tail()))

    def print_png(self, printer, media, data):
        body = ipp_message(0x0002, [
            (0x45, "printer-uri", "ipp://localhost/ipp/print/" + printer),
            (0x42, "requesting-user-name", self.user),
            (0x49, "document-format", "image/png"),
        ], 0x02, [(0x44, "media", media)])
        status = ipp_post(self.base + "/ipp/print/" + printer, body + data)
        if status >= 0x100:
            fail("Print-Job answered 0x%04x:\n%s" % (status, self.tail()))


def wait_for_output(device, timeout=60):
    """The bytes of the first job the file device received, once complete."""
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        files = sorted(glob.glob(os.path.join(device, "*")))
        if files:
            data = open(files[0], "rb").read()
            if data and data == last and b"PRINT " in data:
                return data
            last = data
        time.sleep(0.5)
    return last or b""


# --- the browser -------------------------------------------------------------

def browser(tmp, languages="en-US,en"):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    profile = os.path.join(tmp, "chromium-" + languages.split(",")[0])
    for flag in CHROMIUM_FLAGS + ["--user-data-dir=" + profile]:
        options.add_argument(flag)
    options.add_experimental_option("prefs", {"intl.accept_languages": languages})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def no_script_errors(driver, where):
    # Failed loads of PAPPL's web fonts are network messages, not script errors.
    errors = [e for e in driver.get_log("browser")
              if e.get("level") == "SEVERE" and e.get("source") != "network"]
    if errors:
        fail("JavaScript errors on %s: %s" % (where, errors))


def banner(driver):
    found = driver.find_elements(By.CSS_SELECTOR, "div.banner")
    return (found[0].get_attribute("id"), found[0].text) if found else ("", "")


def banner_colours(driver):
    found = driver.find_element(By.CSS_SELECTOR, "div.banner")
    return (found.value_of_css_property("background-color"),
            found.value_of_css_property("color"))


def shown_choices(driver, field_id):
    """The texts and values of a choice list, in order."""
    return [(o.text, o.get_attribute("value"))
            for o in Select(driver.find_element(By.ID, field_id)).options]


def check_choices(driver):
    """Choices show the settings window's texts; the form sends the keywords."""
    expected = {
        "clx-ribbon": [("Printer Setting", "auto"), ("Direct Thermal", "direct-thermal"),
                       ("Thermal Transfer", "thermal-transfer")],
        "clx-post-action": [("None", "none"), ("Tear Off", "tear-off"), ("Peel Off", "peel-off"),
                            ("Cut", "cutter"), ("Partial Cut", "partial-cutter")],
        "clx-cut-occurrence": [("After Every Label", "every-label"),
                               ("After the Copies of Each Page", "after-copies"),
                               ("After the Job", "after-job"),
                               ("After the Set Interval", "interval")],
        "clx-graphics-format": [("Automatic", "auto"), ("PCX", "pcx")],
        "print-speed": [("%d.00 in/sec" % n, str(n * 2540)) for n in (2, 3, 4, 5, 6)],
    }
    for field, choices in expected.items():
        if shown_choices(driver, field) != choices:
            fail("the %s list shows %r" % (field, shown_choices(driver, field)))


def submit(driver, button_id):
    button = driver.find_element(By.ID, button_id)
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", button)
    button.click()
    # The answer is a new page: wait until the old one is gone.
    WebDriverWait(driver, 30).until(expected_conditions.staleness_of(button))


def set_text(driver, field_id, text):
    field = driver.find_element(By.ID, field_id)
    field.clear()
    field.send_keys(text)


def label_page_flow(driver, app):
    if app.login:
        # Log in: the page is not shown without the password.
        if app.get("/web/label")[0] != 401 or \
                app.get("/web/label", app.user + ":wrong")[0] != 401:
            fail("the Label settings page is shown without a valid log-in")
        driver.get("http://%s:%s@127.0.0.1:%d/web/label" % (app.user, PASSWORD, app.port))
    else:
        driver.get(app.base + "/web/label")
    if driver.find_element(By.TAG_NAME, "h1").text != "Label settings":
        fail("no Label settings page after logging in:\n" + driver.page_source[-2000:])
    no_script_errors(driver, "the Label settings page")

    # A user command in the command editor's notation.
    Select(driver.find_element(By.ID, "clx-function-character")).select_by_value("~")
    set_text(driver, "clx-start-job-command", "~<ESC>A1~<CR>")
    check_choices(driver)
    submit(driver, "save-settings")
    if banner(driver) != ("notice", "Changes saved."):
        fail("saving the user command: %s" % (banner(driver),))
    saved_look = banner_colours(driver)

    # A refused value: its message, the typed text kept, nothing stored.
    set_text(driver, "clx-end-job-command", "END")
    set_text(driver, "clx-cut-interval", "70000")
    submit(driver, "save-settings")
    kind, text = banner(driver)
    # The field named by its caption, as the page shows it.
    if kind != "refusal" or not text.startswith("Interval: ") or "clx-" in text:
        fail("an interval of 70000 was not refused with its message: %s" % ((kind, text),))
    refused_look = banner_colours(driver)
    if refused_look[0] == saved_look[0] or refused_look[1] == saved_look[1]:
        fail("a refusal looks like the success banner: %s and %s" % (refused_look, saved_look))
    if driver.find_element(By.ID, "clx-cut-interval").get_attribute("value") != "70000":
        fail("the refused value is not shown as typed")
    driver.get(app.base + "/web/label")
    if driver.find_element(By.ID, "clx-end-job-command").get_attribute("value").strip() != "":
        fail("a refused form stored part of its values")
    if driver.find_element(By.ID, "clx-start-job-command").get_attribute("value").strip() != \
            "~<ESC>A1~<CR>":
        fail("the saved user command is not shown again in its notation")
    no_script_errors(driver, "the refused form")

    # A stock: new, then edited.
    set_text(driver, "new-name", "Box 76")
    set_text(driver, "new-width", "76.20")
    set_text(driver, "new-length", "50.80")
    submit(driver, "new-save")
    if banner(driver) != ("notice", "Changes saved."):
        fail("adding a stock: %s" % (banner(driver),))
    rows = [r for r in driver.find_elements(By.CSS_SELECTOR, "#stocks tbody tr")
            if r.find_elements(By.TAG_NAME, "td")[0].text == "Box 76"]
    if len(rows) != 1:
        fail("the new stock is not listed once")
    key = rows[0].find_element(By.CSS_SELECTOR, "input[name=key]").get_attribute("value")
    set_text(driver, "edit-%s-length" % key, "60.96")
    submit(driver, "edit-%s-save" % key)
    if banner(driver) != ("notice", "Changes saved."):
        fail("editing the stock: %s" % (banner(driver),))
    row = [r for r in driver.find_elements(By.CSS_SELECTOR, "#stocks tbody tr")
           if r.find_elements(By.TAG_NAME, "td")[0].text == "Box 76"][0]
    if "76.20 x 60.96" not in row.text:
        fail("the edited stock shows %r" % row.text)
    no_script_errors(driver, "the stock editor")
    return row.find_element(By.CSS_SELECTOR, "code.media").text


def darkness_flow(driver, app, levels):
    driver.get(app.base + "/web/label")
    set_text(driver, "printer-darkness-configured", "100")
    submit(driver, "save-settings")
    if banner(driver) != ("notice", "Changes saved."):
        fail("saving the darkness: %s" % (banner(driver),))
    no_script_errors(driver, "the darkness")
    return max(levels)


def chinese_texts(app):
    """The page in the browser's language: the window's captions and the
    PPD's translated choices; English for a language it has no texts in."""
    cases = (
        ("zh-CN", ["标签设置", "间隔", ">切纸<", "mm/秒"]),
        ("zh-TW,zh;q=0.9,en;q=0.8", ["標籤設定", "間隔", ">切紙<", "mm/秒"]),
        ("fr-FR,fr;q=0.9,zh-TW;q=0.5,zh-CN;q=0.4", ["標籤設定"]),
        ("de-DE", ["Label settings", ">Cut<", "in/sec"]),
    )
    for language, texts in cases:
        status, page = app.get("/web/label", "%s:%s" % (app.user, PASSWORD), language)
        missing = [t for t in texts if t not in page]
        if status != 200 or missing:
            fail("the page for %s lacks %s" % (language, missing))


def browser_language(tmp, app):
    """Chromium's own Accept-Language chooses the page's language."""
    driver = browser(tmp, "zh-TW,zh")
    try:
        if app.login:
            driver.get("http://%s:%s@127.0.0.1:%d/web/label" % (app.user, PASSWORD, app.port))
        else:
            driver.get(app.base + "/web/label")
        title = driver.find_element(By.TAG_NAME, "h1").text
        if title != "標籤設定":
            fail("a browser asking for zh-TW got the title %r" % title)
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--ppd", required=True)
    # pam_wrapper loads libpam with RTLD_DEEPBIND, which the sanitizer
    # runtime refuses: the sanitizer build runs the pages without log-in.
    parser.add_argument("--no-login", action="store_true")
    args = parser.parse_args()
    levels = [int(m) for m in re.findall(r"^\*Darkness (\d+)/", open(args.ppd).read(), re.M)]
    with tempfile.TemporaryDirectory(prefix="clx-web-") as tmp:
        device = os.path.join(tmp, "device")
        os.mkdir(device)
        app = App(args.app, tmp, not args.no_login)
        driver = None
        try:
            app.add_printer("web", device, "corvan_clx203")
            driver = browser(tmp)
            media = label_page_flow(driver, app)
            density = darkness_flow(driver, app, levels)
            chinese_texts(app)
            browser_language(tmp, app)
            app.print_png("web", media, png(600, 480))
            clx = wait_for_output(device)
            checks = [
                (b"\x1bA1\r" in clx, "the start-of-job command ESC A 1 CR"),
                (("DENSITY %d\r\n" % density).encode() in clx, "DENSITY %d" % density),
                (re.search(rb"SIZE (3\.000,2\.400|76\.2 mm,61\.0 mm)\r\n", clx) is not None,
                 "the edited stock's SIZE"),
            ]
            missing = [what for ok, what in checks if not ok]
            if missing:
                fail("the job lacks %s; its commands:\n%s\n%s" % (
                    ", ".join(missing), re.sub(rb"BITMAP[^\r]*", b"BITMAP ...", clx[:3000]),
                    app.tail()))
        finally:
            if driver:
                driver.quit()
            app.stop()
    print("web pages: log-in, user command, refusal, stock, darkness and job as expected")


if __name__ == "__main__":
    main()
