#!/usr/bin/python3
"""The web interface in a real browser: headless Chromium driven through
chromedriver against a booted unit (web server, daemons, modem simulator).

Run by web_pages_test (tests/e2e/web_pages_test.cc) inside the scenario's
namespaces, so that 127.0.0.1:80 is the unit's own web server. Each step
leaves a screenshot in --shots. Exit status 0 when every step held; the
first step that fails says what it saw and ends the run with status 1.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import Select, WebDriverWait

WAIT = 30  # seconds; a bound, never a pause


def find_program(setting, names):
    for name in [os.environ.get(setting)] + names:
        if name and shutil.which(name):
            return shutil.which(name)
    sys.exit("web_pages_browser: none of %s found (set %s)" % (names, setting))


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = find_program("SMSGW_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1280,900", "--disable-dev-shm-usage"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(executable_path=find_program("SMSGW_CHROMEDRIVER", ["chromedriver"]))
    return webdriver.Chrome(service=service, options=options)


class Run:
    def __init__(self, driver, base, shots, ctl):
        self.d, self.base, self.shots, self.ctl = driver, base, shots, ctl
        self.sid = None

    def fail(self, what):
        self.shot("failed")
        sys.exit("web_pages_browser: %s (at %s)" % (what, self.d.current_url))

    def shot(self, name):
        self.d.save_screenshot(os.path.join(self.shots, name + ".png"))

    def until(self, condition, what):
        try:
            return WebDriverWait(self.d, WAIT).until(condition)
        except TimeoutException:
            self.fail("waited in vain for " + what)

    def open(self, page, *params):
        self.d.get("%s/%s?%s" % (self.base, page, "&".join([self.sid] + [str(p) for p in params])))
        self.until(lambda d: d.execute_script("return document.readyState") == "complete", page + " to load")

    def by_id(self, element_id):
        return self.until(ec.presence_of_element_located((By.ID, element_id)), "#" + element_id)

    def click(self, element_id):
        self.until(ec.element_to_be_clickable((By.ID, element_id)), "#" + element_id + " to be clickable").click()

    def no_alert(self):
        try:
            text = self.d.switch_to.alert.text
            self.fail("unexpected alert: " + text)
        except NoAlertPresentException:
            pass

    def modemsim(self, *words):
        out = subprocess.run([self.ctl, " ".join(words)], capture_output=True, text=True, timeout=WAIT)
        return out.stdout

    # --- steps -------------------------------------------------------------
    def log_in(self):
        self.d.get(self.base + "/login.html")
        self.by_id("userName").send_keys("admin")
        self.by_id("password").send_keys("admin")
        self.click("btn_login")
        self.until(lambda d: "/home.html?" in d.current_url, "the home page after the login")
        self.sid = self.d.current_url.split("?", 1)[1].split("&")[0].split("?")[0]
        if not self.sid.isdigit():
            self.fail("no session id in " + self.d.current_url)
        self.by_id("home_entries")
        self.shot("home")

    def add_contact(self, name, number, description):
        self.open("smsAddno.html")
        self.by_id("name").send_keys(name)
        self.by_id("number").send_keys(number)
        self.by_id("descrp").send_keys(description)
        self.click("btn_save")
        self.until(lambda d: "smsPhone.html" in d.current_url and name in d.find_element(By.ID, "main").text,
                   name + " in the address book")

    def create_group(self, name, members):
        self.open("smsAddgrp.html")
        self.by_id("grpname").send_keys(name)
        for row in self.d.find_elements(By.CSS_SELECTOR, "#members_pick tbody tr"):
            if row.find_elements(By.TAG_NAME, "td")[1].text in members:
                row.find_element(By.CSS_SELECTOR, "input[type=checkbox]").click()
        self.click("btn_create_group")
        self.until(lambda d: "smsGroups.html" in d.current_url and name in d.find_element(By.ID, "main").text,
                   "group " + name + " on the groups page")
        self.shot("groups")
        # its members, as the group's page lists them
        self.d.find_element(By.ID, "editgrp1").click()
        self.until(lambda d: all(m in d.find_element(By.ID, "main").text for m in members), "the group's members")
        self.shot("group_members")

    def send_to_group(self, group, text, numbers):
        self.open("smsSend.html")
        main = self.d.current_window_handle
        self.click("btn_pick_groups")
        self.until(lambda d: len(d.window_handles) > 1, "the group picker")
        self.d.switch_to.window([h for h in self.d.window_handles if h != main][0])
        boxes = self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#picker input[type=checkbox]"), "groups to pick")
        for box in boxes:
            if box.get_attribute("value") == group:
                box.click()
        self.click("btn_pick_add")
        self.d.switch_to.window(main)
        self.until(lambda d: group in [o.text for o in Select(d.find_element(By.ID, "groups")).options],
                   "the group among the recipients")
        self.by_id("smsText").send_keys(text)
        self.shot("send")
        self.click("btn_send")
        self.until(lambda d: "smsSend.html" in d.current_url and d.execute_script("return document.readyState") == "complete",
                   "the send page after sending")
        self.no_alert()

        def left():
            out = "".join(self.modemsim("sent", str(m)) for m in range(4))
            return all(("to=" + n) in out for n in numbers) and text.split()[0] in out
        deadline = time.time() + WAIT
        while not left():
            if time.time() > deadline:
                self.fail("the message did not leave through the simulated modems")
            time.sleep(0.2)

        def listed(d):
            self.open("smsSent.html", 1)
            return text in d.find_element(By.ID, "main").text
        self.until(listed, "the message on the outbox page")
        self.shot("outbox")

    def receive(self, sender, text):
        self.modemsim("deliver", "0", "direct", "7bit", sender, "--", text)

        def listed(d):
            self.open("smsInbox.html", 1, 1)
            return sender in d.find_element(By.ID, "main").text
        self.until(listed, "the received message on the inbox page")
        cell = self.d.find_element(By.CSS_SELECTOR, "#inbox td.sms")
        if cell.text != text:
            self.fail("the inbox shows %r for %r" % (cell.text, text))
        if self.d.execute_script("return window.smsgwPwned === undefined") is not True:
            self.fail("a received text ran as script")
        if self.d.find_elements(By.CSS_SELECTOR, "#inbox td.sms *"):
            self.fail("a received text became markup")
        self.no_alert()
        self.shot("inbox")

    def change_setting(self):
        self.open("smsSettings.html")
        Select(self.by_id("dateformat")).select_by_visible_text("yyyy-mm-dd")
        self.click("btn_save_sms_settings")
        self.until(lambda d: "smsSettings.html" in d.current_url, "the settings page again")
        self.open("smsSettings.html")
        kept = Select(self.by_id("dateformat")).first_selected_option.text
        if kept != "yyyy-mm-dd":
            self.fail("the date format came back as " + kept)
        self.shot("settings")
        # the inbox now shows its dates in the new format
        self.open("smsInbox.html", 1, 1)
        self.until(lambda d: "-" in d.find_elements(By.CSS_SELECTOR, "#inbox td")[2].text, "dates as yyyy-mm-dd")

    def edit_and_delete(self, keep, drop):
        """Edits a contact's description through the book's Edit radio, reads it
        back on the description page, then deletes the other contact."""
        self.open("smsPhone.html", "[null]", 1, 5)
        rows = self.d.find_elements(By.CSS_SELECTOR, "#book tbody tr")
        index = [r.find_elements(By.TAG_NAME, "td")[0].text for r in rows].index(keep) + 1
        self.click("edit%d" % index)
        area = self.until(ec.presence_of_element_located((By.ID, "newdescrp")), "the edit form")
        area.clear()
        area.send_keys("edited in the browser")
        self.click("btn_save")
        self.until(lambda d: "smsPhone.html" in d.current_url and d.find_elements(By.ID, "book"), "the book after the edit")
        self.open("viewDescription.html", index)
        if "edited in the browser" not in self.by_id("entry_description").text:
            self.fail("the edited description did not come back")
        self.open("smsPhone.html", "[null]", 1, 5)
        rows = self.d.find_elements(By.CSS_SELECTOR, "#book tbody tr")
        other = [r.find_elements(By.TAG_NAME, "td")[0].text for r in rows].index(drop) + 1
        self.click("list%d" % other)
        self.click("btn_delete")
        self.until(ec.alert_is_present(), "the confirmation of the delete").accept()
        self.until(lambda d: "smsPhone.html" in d.current_url and drop not in d.find_element(By.ID, "main").text
                   and keep in d.find_element(By.ID, "main").text, drop + " gone from the book")

    def web_user(self, name, password):
        """The administrator adds a web user, who then logs in, gets the user's
        menu and is sent away from the administrator's pages."""
        self.open("smsAdduser.html")
        self.by_id("username").send_keys(name)
        self.by_id("userpass").send_keys(password)
        self.click("btn_save")
        self.until(lambda d: "smsUsers.html" in d.current_url and name in d.find_element(By.ID, "main").text,
                   name + " on the web users page")
        self.shot("web_users")
        self.d.get(self.base + "/login.html")
        self.by_id("userName").send_keys(name)
        self.by_id("password").send_keys(password)
        self.click("btn_login")
        self.until(lambda d: "/smsSend.html?" in d.current_url, "the send page after the user's login")
        user_sid = self.d.current_url.split("?", 1)[1].split("&")[0].split("?")[0]
        self.by_id("nav_smsSend")
        if self.d.find_elements(By.ID, "nav_smsSettings"):
            self.fail("a web user got the administrator's menu")
        self.shot("user_send")
        self.d.get("%s/smsGroups.html?%s&0&1" % (self.base, user_sid))
        self.until(lambda d: "accessError.html" in d.current_url, "the access error page for a web user")
        self.sid = user_sid

    def other_pages(self):
        self.open("statsQuillon.html", 1)
        self.by_id("stats_chart")
        self.shot("statistics")
        self.open("statsSendlog.html", 1)
        self.until(lambda d: "SENT TO" in d.find_element(By.ID, "main").text, "the sent log")
        self.shot("sent_log")
        self.open("smsPhone.html", "[null]", 1, 5)
        self.shot("address_book")
        self.d.set_window_size(390, 844)
        self.open("smsSend.html")
        self.shot("send_phone")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--base", default="http://127.0.0.1:80")
    ap.add_argument("--shots", required=True)
    ap.add_argument("--modemsim-ctl", required=True)
    ap.add_argument("--numbers", required=True, help="two numbers for the two contacts")
    a = ap.parse_args()
    os.makedirs(a.shots, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="smsgw-chromium-")
    driver = start_browser(profile)
    try:
        r = Run(driver, a.base, a.shots, a.modemsim_ctl)
        first, second = a.numbers.split(",")
        r.log_in()
        r.add_contact("Alice Example", first, "first contact")
        r.add_contact("Bob <b>Example</b>", second, "second contact")
        r.shot("contacts")
        r.create_group("oncall", ["Alice Example", "Bob <b>Example</b>"])
        r.send_to_group("oncall", "Browser test message", [first, second])
        r.receive("+4917012345", "<script>window.smsgwPwned=1</script><img src=x onerror=alert(1)>")
        r.change_setting()
        r.other_pages()
        r.d.set_window_size(1280, 900)
        r.edit_and_delete("Alice Example", "Bob <b>Example</b>")
        r.web_user("sender1", "pw1234")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print("web_pages_browser: every step held; screenshots in " + a.shots)


if __name__ == "__main__":
    main()
