#!/usr/bin/python3
"""A real SMTP server for the mailer's tests, on 127.0.0.1.

Writes the port it listens on to --port-file once it accepts connections.
Each session's commands go, one a line, to RECORD_DIR/commands.log (the
AUTH exchange shows only as "AUTH <mechanism>" and "AUTHENTICATED <user>").
Each accepted mail is parsed with the email package and recorded in
RECORD_DIR/mail-N/:
  envelope     "from <address>" then "to <address>" lines
  headers      "<Name>: <value>" lines as parsed
  structure    "multipart" or "single", then one "defect <name>" line per
               defect the parser found
  body         the decoded text part
  att-<name>   each decoded attachment, named by its filename
  raw          the message as received

--auth USER:PASSWORD offers AUTH LOGIN (after HELO too, and with the
mechanism name in any case, as many servers do) and accepts only that pair. --fail STEP:MODE makes the server refuse
(MODE "refuse") or drop the connection (MODE "close") at one STEP:
greeting, helo, auth, user, password, mail, rcpt, data, message; MODE
"stall" answers nothing at greeting, helo, auth, mail, rcpt or data.
--banner-lines N puts N continuation lines ("220-...", 80 characters
each) before the greeting.
"""

import argparse
import asyncio
import email
import email.policy
import os
import signal
import socket
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

REFUSALS = {
    "greeting": "554 5.3.2 no service here",
    "helo": "550 5.7.1 go away",
    "auth": "504 5.5.4 not this mechanism",
    "user": "535 5.7.8 no such user",
    "mail": "550 5.7.1 sender refused",
    "rcpt": "550 5.1.1 no such mailbox",
    "data": "554 5.5.1 no data today",
    "message": "554 5.6.0 message refused",
}


class Recorder:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    def command(self, text):
        with self.lock, open(os.path.join(self.directory, "commands.log"), "a") as log:
            log.write(text + "\n")

    def mail(self, envelope):
        with self.lock:
            self.count += 1
            name = "mail-%d" % self.count
        final = os.path.join(self.directory, name)
        work = final + ".part"
        os.makedirs(work)

        def put(file_name, data):
            mode = "wb" if isinstance(data, bytes) else "w"
            with open(os.path.join(work, file_name), mode) as out:
                out.write(data)

        raw = envelope.original_content or envelope.content
        put("raw", raw)
        put("envelope", "from %s\n" % envelope.mail_from +
            "".join("to %s\n" % r for r in envelope.rcpt_tos))
        message = email.message_from_bytes(raw, policy=email.policy.compat32)
        put("headers", "".join("%s: %s\n" % (k, v) for k, v in message.items()))
        structure = ["multipart" if message.is_multipart() else "single"]
        for part in message.walk():
            structure += ["defect %s" % type(d).__name__ for d in part.defects]
        put("structure", "\n".join(structure) + "\n")
        body = b""
        for part in message.walk():
            if part.is_multipart():
                continue
            if part.get_filename():
                put("att-" + os.path.basename(part.get_filename()),
                    part.get_payload(decode=True) or b"")
            elif part.get_content_type() == "text/plain":
                body = part.get_payload(decode=True) or b""
        put("body", body)
        os.rename(work, final)  # a test sees a mail only when it is whole


class TestSMTP(SMTP):
    """aiosmtpd's server with the hooks the tests need."""

    def __init__(self, handler, fail, recorder, banner_lines=0, **kwargs):
        super().__init__(handler, **kwargs)
        self.fail_step, _, self.fail_mode = (fail or ":").partition(":")
        self.recorder = recorder
        self.banner_lines = banner_lines

    def failing(self, step):
        return self.fail_step == step

    async def act(self, step):
        """True when this step is to fail; the refusal is already sent."""
        if not self.failing(step):
            return False
        if self.fail_mode == "close":
            self.transport.close()
        elif self.fail_mode == "stall":
            await asyncio.sleep(3600)
        else:
            await self.push(REFUSALS[step])
        return True

    async def _handle_client(self):
        if self.failing("greeting"):
            if self.fail_mode == "stall":
                await asyncio.sleep(3600)
            elif self.fail_mode != "close":
                await self.push(REFUSALS["greeting"])
            self.transport.close()
            return
        for i in range(self.banner_lines):
            await self.push(("220-banner line %d " % i).ljust(80, "x"))
        await super()._handle_client()

    async def smtp_HELO(self, hostname):
        self.recorder.command("HELO %s" % hostname)
        if await self.act("helo"):
            return
        await super().smtp_HELO(hostname)
        self.session.extended_smtp = True  # AUTH is accepted after HELO too

    async def smtp_AUTH(self, arg):
        self.recorder.command("AUTH %s" % arg.split()[0] if arg else "AUTH")
        if await self.act("auth"):
            return
        # Mechanism names are taken case-insensitively, as most servers do.
        words = (arg or "").split(None, 1)
        if words:
            words[0] = words[0].upper()
        await super().smtp_AUTH(" ".join(words))

    async def auth_LOGIN(self, _, args):
        login = await self.challenge_auth(self.AuthLoginUsernameChallenge)
        if login is MISSING:
            return AuthResult(success=False)
        if self.failing("user"):
            if self.fail_mode == "close":
                self.transport.close()
                return AuthResult(success=False, handled=True)
            await self.push(REFUSALS["user"])
            return AuthResult(success=False, handled=True)
        password = await self.challenge_auth(self.AuthLoginPasswordChallenge)
        if password is MISSING:
            return AuthResult(success=False)
        if self.failing("password") and self.fail_mode == "close":
            self.transport.close()
            return AuthResult(success=False, handled=True)
        result = self._authenticate("LOGIN", LoginPassword(login, password))
        if result.success and not self.failing("password"):
            self.recorder.command("AUTHENTICATED %s" % login.decode("latin-1"))
            return result
        return AuthResult(success=False, handled=False)  # answered with 535

    async def smtp_MAIL(self, arg):
        self.recorder.command("MAIL %s" % arg)
        if await self.act("mail"):
            return
        await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        self.recorder.command("RCPT %s" % arg)
        if await self.act("rcpt"):
            return
        await super().smtp_RCPT(arg)

    async def smtp_DATA(self, arg):
        self.recorder.command("DATA")
        if await self.act("data"):
            return
        await super().smtp_DATA(arg)

    async def smtp_QUIT(self, arg):
        self.recorder.command("QUIT")
        await super().smtp_QUIT(arg)


class Handler:
    def __init__(self, server_options, recorder):
        self.options = server_options
        self.recorder = recorder
        self.smtp = None

    async def handle_DATA(self, server, session, envelope):
        if server.failing("message"):
            if server.fail_mode == "close":
                server.transport.close()
                return "554 closed"
            return REFUSALS["message"]
        self.recorder.mail(envelope)
        return "250 2.0.0 OK"


class TestController(Controller):
    def __init__(self, handler, fail, recorder, authenticator, banner_lines, **kwargs):
        self.fail = fail
        self.recorder = recorder
        self.auth = authenticator
        self.banner_lines = banner_lines
        # Start-up is given a minute (the default is 5 s) on a loaded machine.
        super().__init__(handler, ready_timeout=60.0, **kwargs)

    def factory(self):
        extra = {}
        if self.auth:
            extra = dict(authenticator=self.auth, auth_require_tls=False,
                         auth_exclude_mechanism=["PLAIN"])
        return TestSMTP(self.handler, self.fail, self.recorder, self.banner_lines, **extra)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    warnings.filterwarnings("ignore")
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--record-dir", required=True)
    parser.add_argument("--auth")
    parser.add_argument("--fail")
    parser.add_argument("--banner-lines", type=int, default=0)
    args = parser.parse_args()
    os.makedirs(args.record_dir, exist_ok=True)
    recorder = Recorder(args.record_dir)

    authenticator = None
    if args.auth:
        user, _, password = args.auth.partition(":")

        def authenticator(server, session, envelope, mechanism, data):
            ok = (isinstance(data, LoginPassword) and data.login == user.encode() and
                  data.password == password.encode())
            return AuthResult(success=ok)

    port = free_port()
    controller = TestController(Handler(args, recorder), args.fail, recorder, authenticator,
                                args.banner_lines, hostname="127.0.0.1", port=port)
    controller.start()
    with open(args.port_file + ".part", "w") as out:
        out.write("%d\n" % port)
    os.rename(args.port_file + ".part", args.port_file)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    sys.exit(main())
