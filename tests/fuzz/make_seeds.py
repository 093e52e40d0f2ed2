#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz corpora (corpus/<parser>/seed-*):
valid and edge-case inputs in each format, as the unit tests use them, and
the modem's answers from the recorded dialogues. Run it again after a
format changes; it replaces the seed files only, never the entries that
fuzzing found or the regression inputs."""
import pathlib
import re
import struct
import sys

here = pathlib.Path(__file__).resolve().parent
transcripts = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else None


def i32(v):
    return struct.pack("=i", v)


def u32(v):
    return struct.pack("=I", v)


def job(numbers, enc, text):
    out = u32(len(numbers)) + i32(enc) + u32(len(text)) + text
    for n in numbers:
        out += n.ljust(50, b"\0")
    return out


def pid_record(dev, pid, dial=0):
    return dev.ljust(16, b"\0") + struct.pack("=Hh", pid, dial)


def field(b):
    return i32(len(b)) + b


def record_file(numbers, code, enc, msgid, text, user):
    return field(numbers) + i32(code) + i32(enc) + i32(msgid) + field(text) + field(user)


def modem_answers():
    """Each exchange of the dialogues: the modem's lines up to the next
    command, with \\r and \\n written out as the files show them."""
    answers = []
    if not transcripts:
        return answers
    for path in sorted(transcripts.glob("*.txt")):
        current = b""
        for line in path.read_text(errors="replace").splitlines():
            if line.startswith("> ") and current:
                answers.append(current)
                current = b""
            elif line.startswith("< "):
                text = line[2:].split("   (")[0]
                text = text.replace("\\r", "\r").replace("\\n", "\n")
                if "\r" not in text and "\n" not in text:
                    text += "\r\n"
                current += text.encode("latin-1", "replace")
        if current:
            answers.append(current)
    return answers


answers = modem_answers()
seeds = {
    "frontend_request": [b"42\0\0\0\0", b"99999", b"100000", b"0", b"",
                         b"send-sms 1 0 bob^|^0123^|^hello^|^",
                         b"get-entries 0^|^10^|^", b"sms-jobs-cancel abc",
                         b"12^|^a^|^b^|^c^|^0^|^MAX_ELEMENTS=1", b" -2147483648"],
    "job_file": [job([b"0123456"], 0, b"hello"), job([b"1", b"2", b"3"], 2, b"00480069"),
                 job([], 0, b""), job([b"9" * 50], 1, b"x" * 160),
                 u32(5) + i32(0) + u32(2) + b"hi" + b"1".ljust(50, b"\0"),
                 b"api /tmp/f-4294967295-2-3", b"/var/Jobs/x-0-2", b"api ", b"P_JB \x01\x00\x01\x01\x01"],
    "pid_file": [pid_record(b"/dev/ttyS1", 1234), pid_record(b"/dev/ttyS2", 65535, -1),
                 pid_record(b"/dev/ttyS1", 1) + pid_record(b"/dev/ttyS2", 2, 1),
                 b"\xff" * 20, b"short"],
    "ld_fifo": [b"free:7", b"busy:1", b"NOJOBS 0", b"Msg_Modem:2:-1:4294967295",
                b"api /tmp/x-1-0-2\n/tmp/x-0-2\n", b"ISABROADCASTTRIGGER 3 /tmp/y-0-3-1",
                b"Msg_Modem:99999999999:1:1"],
    "link_datagrams": [b"SMSG\x01^|^+4912345^|^26/12/21^|^04:00:00^|^0hello^|^",
                       b"SMSGapi 17 4", b"SMSGapi 4294967295 -1", i32(1) + i32(3),
                       b"RESET" + b"\0" * 20, b"api /tmp/f-17-2-3", b"SIG AT+CSQ",
                       b"SMSG^|^S^|^d^|^t^|^"],
    "at_answer": [b"AT+CSQ\n+CSQ: 20,0\r\n\r\nOK\r\n", b"+CMGS: 12\r\n\r\nOK\r\n",
                  b"+CMS ERROR: 500\r\n", b"+WIND: 0\r\n+WIND: 1\r\n+WIND: 4\r\n",
                  b"AT\n:", b"CSQ: 99,99"] + answers,
    "cmgl_listing": [b'+CMGL: 1,"REC READ","+79XXXXXXXXX","1","15/09/23,00:34:17+24"\r\nHello\r\n'
                     b'+CMGL: 2,"REC UNREAD","+7999","","15/09/23,01:34:03+24"\r\nSecond\r\n\r\nOK\r\n',
                     b'+CMTI: "SM",3\r\n', b'+CMTI: "ME",', b"+CMGL: ",
                     b'+CMGR: "REC UNREAD","+4912345",,"26/12/21,04:00:00+04"\r\nText\r\n\r\nOK\r\n']
                    + [a for a in answers if b"+CMGL" in a or b"+CMGR" in a or b"+CMTI" in a],
    "cmt_entry": [b'+CMT: "+4912345",,"26/12/21,04:00:00+04"\r\nHello\r\n',
                  b'+CMT: "+4912345",,"26/12/21,04:00:00+04",145,4,0,8,"+4917",145,4\r\n00480069\r\n',
                  b'+CMT: "+49",,"26/12/21,04:00:00+04"\r\n', b'+CMT: "+49"',
                  b'+CMT: "a",,"b"\r\nx\r\n+CMT: "c",,"d"\r\ny\r\n']
                 + [a for a in answers if b"+CMT" in a],
    "address_book_file": [b"bob^|^0123^|^friend^|^1,2^|^\n\nann^|^0456^|^line one\nline two^|^^|^\n",
                          b"GROUPS^|^family^|^work^|^\n", b"1,2,3,", b"^|^", b"x" * 300 + b"\n"],
    "csv_import": [b"2\n1\n3\n4\nAnn,Smith,0123,friend\nBob,,0456,\n",
                   b"1\n2\n3\n4\n a,b,c,d\n", b"9\n9\n9\n9\n,,,\n", b"1\n2\n3\n4\n" + b"x," * 1000],
    "grammar": [(here.parent.parent / "confsh/overlay/etc/cmsemantics.conf").read_bytes()
                + b"\0set sntp status enable",
                b"(set/get) a [b] <c>,help,3\nget a bee x,h,0\n\0get a bee x",
                b"(a/(b/c)) d,,1\n\0a d", b"[\n(\n)\n,,,\n\0[", b"# only a comment\n\0x"],
    "store_requests": [b"add /var/tmp/rec1", b"add /tmp/../etc/passwd", b"display bob 10\0",
                       b"display admin -1", b"clear admin", b"get 0 all 0",
                       record_file(b",A,B", 3, 2, 77, b"it's", b"bob"),
                       record_file(b",A", 0, 0, -1, b"a^|^b", b"admin"),
                       i32(1) + i32(12) + i32(5) + b"0123,^|^26/12/21^|^04:00^|^hi^|^",
                       b"bob^|^x\nann\n../etc\n.hidden\n", b"a\0b^|^c\0\0d"],
    "form_body": [b"userid=0&fileName=index.html&userName=admin&password=admin",
                  b"userid=3101&fileName=smsSend.html&encType=4&smsText=A%26%231072%3B%26%2366%3B"
                  b"&smsNumbers=123%5E%7C%5E&modem=3&PriorityType=1",
                  b"userid=3101&fileName=smsGroups.html%3F0%261&command=add-sms+groups+g%5E%7C%5E",
                  b"fileName=ip_redirection.html&ipAddress=10.0.0.9&httpPort=8080&command=set+x",
                  b"a=%zz&b=%00&c=%4", b"fileName=..%2F..%2Fetc%2Fpasswd", b"x=1&" * 80,
                  b"fileName=home.html&command=x%27%29%3B%3C%2Fscript%3E\0" b"3101&%5Bnull%5D&11&5",
                  b"\0" b"3101?3101&a%0Ab", b"login 3101" + b"\0" * 118 + b"logout 42" + b"\0" * 119],
    "mailer_template": [(here.parent.parent / "mailer/overlay/var/config/admin_appl_file").read_bytes(),
                        b"Log_File_Full\n{{{\nsubject:%s %s %s %s\nbody:\n%s%%s%\n}}}\n",
                        b"Invalid_Web_Login\n{{{\nattach:/var/log/x\n", b"{{{\n}}}\n" * 3,
                        b"Log_File_Full\n{{{\nsubject:" + b"s" * 400 + b"\n}}}\n"],
}

for parser, inputs in seeds.items():
    d = here / "corpus" / parser
    d.mkdir(parents=True, exist_ok=True)
    for old in d.glob("seed-*"):
        old.unlink()
    for n, data in enumerate(inputs):
        (d / f"seed-{n:03d}").write_bytes(data)
    print(f"{parser}: {len(inputs)} seeds")
