// The mailer against a real SMTP server (aiosmtpd, run by smtp_server.py on
// loopback): what the server received and parsed, the dialogue it saw, and
// the diagnostics and statuses of every refused step.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using smsgw::test::Scenario;
using smsgw::test::ScenarioOptions;

// The script is taken from the source tree, while the appliance paths below are resolved through
// the Scenario.
const std::string kServerScript = std::string(SMSGW_SOURCE_DIR) + "/mailer/tests/smtp_server.py";
constexpr const char* kRecords = "/var/run/smtp";
constexpr const char* kSender = "Unit Admin <admin@unit.example>";

// No template has text on its "body:" line, so each body starts with the line after it. In
// "Attach" one listed file is not created by the test and one item is empty; "Long" has more
// placeholders than the test passes values.
const std::string kTemplates =
    "Log_File_Full\n{{{\nsubject:Log %s\nbody:\nThe log %s is full.\n}}}\n"
    "No_Subject\n{{{\nbody:\nplain\n}}}\n"
    "Attach\n{{{\nsubject:files\n"
    "attachments:/var/log/sys.log,/var/log/missing.log,,/var/config/blob.bin\n"
    "body:\nsee the files\n}}}\n"
    "Long\n{{{\nsubject:A %s B %s C %s end\nbody:\n" + std::string(300, 'x') + "\n" +
    [] {
      // Twenty lines of 99 characters plus newline make 2,000, far beyond the body's limit of 999.
      std::string lines;
      for (int i = 0; i < 20; ++i) lines += std::string(99, 'b') + "\n";
      return lines;
    }() +
    "}}}\n";

struct RunResult {
  int status;
  std::string err;
};

// A test calls start_server first, since that also writes admin_email.conf, then run, and then
// reads what the server recorded. The server numbers its mails, so the first one a fresh server
// accepts is found under mail-1.
class MailerSmtp : public ::testing::Test {
 protected:
  // Unscaled by default: the mailer's bound on each wait is 30 s and the
  // server answers at once.
  explicit MailerSmtp(double time_scale = 1.0) : s_(ScenarioOptions{time_scale, false}) {}

  // This is also called by hand between the cases of one test to bring back files a case removed,
  // so it must stay repeatable.
  void SetUp() override {
    s_.write_file("/var/config/admin_appl_file", kTemplates);
    s_.write_file("/var/config/admin_emailid", "a@example.com\nB <b@example.com>\n");
    s_.write_file("/var/config/admin_from_emailid", std::string(kSender) + "\n");
  }

  // Starts a fresh server (the previous one stopped, its records removed)
  // and points admin_email.conf at it; extra lines are added to the file.
  int start_server(const std::vector<std::string>& options, const std::string& conf_lines = "") {
    // The old server is stopped before its records go, so that it cannot write into the new
    // server's directory. The old port file must go as well, or the wait below would succeed at
    // once and yield the old port.
    if (server_) server_->stop();
    std::filesystem::remove_all(s_.path(kRecords));
    s_.remove_file("/var/run/smtp.port");
    std::vector<std::string> args{kServerScript, "--port-file", s_.path("/var/run/smtp.port"),
                                  "--record-dir", s_.path(kRecords)};
    args.insert(args.end(), options.begin(), options.end());
    // The pointer refers to a process that start returned by reference; nothing in this class
    // frees it.
    server_ = &s_.start("/usr/bin/python3", args);
    EXPECT_TRUE(s_.wait_for_file("/var/run/smtp.port")) << server_->stderr_text();
    // If the file did not appear, the failed expectation is reported and the port reads as 0,
    // instead of std::stoi throwing on an empty text.
    int port = std::stoi(s_.read_file("/var/run/smtp.port").value_or("0"));
    s_.write_file("/var/config/admin_email.conf",
                  "host=127.0.0.1\nport=" + std::to_string(port) + "\n" + conf_lines);
    return port;
  }

  RunResult run(const std::string& program, const std::vector<std::string>& args,
                smsgw::test::Millis timeout = smsgw::test::kWait) {
    smsgw::test::Process* p = nullptr;
    int status = s_.run(program, args, &p, timeout);
    // Both outputs are joined, so a check that a password does not show up covers stdout as well
    // as stderr.
    std::string err = p ? p->stderr_text() + p->stdout_text() : "";
    return {status, err};
  }

  // A missing record comes back as a visible text, so a failed comparison shows that the file was
  // absent and not merely empty.
  std::string record(const std::string& name) {
    return s_.read_file(std::string(kRecords) + "/" + name).value_or("(missing)");
  }
  bool has_record(const std::string& name) {
    return s_.exists(std::string(kRecords) + "/" + name);
  }

  Scenario s_;
  smsgw::test::Process* server_ = nullptr;
};

// The day of the month is padded with a blank, as asctime does it: " 5" and "20" both match.
const std::regex kDateLine(R"(^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4}\n)");

TEST_F(MailerSmtp, PlainMailWithoutAuthStep) {
  // auth is off: the username and password lines must not be used.
  start_server({"--auth", "bob:secret"}, "auth=disable\nusername=bob\npassword=secret\n");
  // The subject's placeholder takes "disk" and the body's takes "sys.log", as the arguments are
  // used up in order across both.
  RunResult r = run("mailer", {"Log_File_Full", "disk", "sys.log"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("split_opt[0]: 'a@example.com'\nsplit_opt[1]: 'B <b@example.com>'\n"),
            std::string::npos)
      << r.err;

  // MAIL must follow HELO directly: an AUTH step between the two would break the match, although
  // this server offers a login and the file holds the credentials.
  std::string commands = record("commands.log");
  EXPECT_TRUE(std::regex_search(commands, std::regex("^HELO .+\nMAIL from: admin@unit.example\n")))
      << commands;
  // The envelope carries bare addresses, while the headers below keep the display names as they
  // were configured.
  EXPECT_EQ(record("mail-1/envelope"),
            "from admin@unit.example\nto a@example.com\nto b@example.com\n");
  std::string headers = record("mail-1/headers");
  EXPECT_NE(headers.find(std::string("From: ") + kSender + "\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("To: a@example.com,B <b@example.com>\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Subject: Log disk\n"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("MIME-Version"), std::string::npos) << headers;
  EXPECT_EQ(record("mail-1/structure"), "single\n");
  std::string body = record("mail-1/body");
  EXPECT_TRUE(std::regex_search(body, kDateLine)) << body;
  EXPECT_TRUE(body.ends_with("\nThe log sys.log is full.\n")) << body;
}

TEST_F(MailerSmtp, ReplyLongerThanItsBufferIsReadToItsEnd) {
  // A greeting of 6 lines of 80 characters: the HELO reply must not be
  // mistaken for the rest of it.
  start_server({"--banner-lines", "5"});
  RunResult r = run("mailer", {"Log_File_Full", "disk"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The mail's arrival shows that replies and steps stayed paired through the whole dialogue, from
  // the long greeting on.
  EXPECT_TRUE(has_record("mail-1/body"));
}

TEST_F(MailerSmtp, AuthLoginAndHashInPassword) {
  // The blank and the "!" must come through the settings file and the login unchanged, or the
  // server would not log the user as authenticated.
  const std::string password = "pa ss!w0rd";
  start_server({"--auth", "bob:" + password},
               "auth=enable\nusername=bob\npassword=" + password + "\n");
  RunResult r = run("mailer", {"Log_File_Full", "x", "y"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(record("commands.log").find("AUTH login\nAUTHENTICATED bob\nMAIL from:"),
            std::string::npos)
      << record("commands.log");
  EXPECT_TRUE(has_record("mail-1/body"));
  EXPECT_EQ(r.err.find(password), std::string::npos);
  // Ten bytes encode to 16 characters, of which the last two are padding; the text searched for
  // leaves those out.
  EXPECT_EQ(r.err.find("cGEgc3MhdzByZA"), std::string::npos);  // nor its base64

  // A password line holding "#" is skipped: no AUTH step at all.
  start_server({}, "auth=enable\nusername=bob\npassword=se#cret\n");
  r = run("mailer", {"Log_File_Full", "x", "y"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(record("commands.log").find("AUTH"), std::string::npos) << record("commands.log");
  EXPECT_TRUE(has_record("mail-1/body"));
}

TEST_F(MailerSmtp, AttachmentsArriveWholeAndAMissingOneIsLeftOut) {
  // Since 37 is odd, i * 37 modulo 256 runs through all 256 byte values in each 256 steps. The
  // file thus holds NUL, CR, LF and bytes above 127, and its 5,000 bytes need many base64 lines.
  std::string blob;
  for (int i = 0; i < 5000; ++i) blob += static_cast<char>((i * 37) & 0xff);
  s_.write_file("/var/config/blob.bin", blob);
  s_.write_file("/var/log/sys.log", "line one\nline two\n");
  start_server({});
  RunResult r = run("mailer", {"Attach"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A missing attachment is reported, yet the mail still goes out and the status stays 0.
  EXPECT_NE(r.err.find("cannot find the file /var/log/missing.log\n"), std::string::npos) << r.err;
  EXPECT_EQ(record("mail-1/structure"), "multipart\n");  // and no parser defects
  std::string headers = record("mail-1/headers");
  EXPECT_NE(headers.find("MIME-Version: 1.0\n"), std::string::npos) << headers;
  // The digits come from the run itself, so the pattern checks their form and not their value.
  EXPECT_TRUE(std::regex_search(headers, std::regex("boundary=\"AA[0-9]+BB\""))) << headers;
  EXPECT_EQ(record("mail-1/att-sys.log"), "line one\nline two\n");
  EXPECT_EQ(record("mail-1/att-blob.bin"), blob);
  EXPECT_FALSE(has_record("mail-1/att-missing.log"));
  EXPECT_TRUE(record("mail-1/body").ends_with("\nsee the files\n"));
}

TEST_F(MailerSmtp, OddTemplatesAndLimits) {
  start_server({});
  RunResult r = run("mailer", {"No_Subject"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(record("mail-1/headers").find("Subject: (No Subject)\n"), std::string::npos);

  // More "%s" than values; a 300-character template line; a body of
  // 2,000 characters cut to 999.
  r = run("mailer", {"Long", "one"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two of the three placeholders have no value and vanish, but the blanks around them stay, hence
  // the double blanks.
  EXPECT_NE(record("mail-2/headers").find("Subject: A one B  C  end\n"), std::string::npos)
      << record("mail-2/headers");
  std::string body = record("mail-2/body");
  // The date line is part of the 999 characters: its 25, newline included, leave 974 for the
  // template's text.
  EXPECT_EQ(body.size(), 999u);
  EXPECT_TRUE(std::regex_search(body, kDateLine)) << body.substr(0, 40);
  // The 300-character line is read as pieces of 255 and 45, and each piece gets its own newline in
  // the body.
  EXPECT_NE(body.find("\n" + std::string(255, 'x') + "\n" + std::string(45, 'x') + "\n"),
            std::string::npos);
}

TEST_F(MailerSmtp, EachRefusedStepEndsWithItsDiagnostic) {
  // The part of fail before the colon names the step and the part after it how the server fails
  // there: it refuses, or it closes the connection. Both must give the same diagnostic. The auth
  // flag marks the steps that are reached only with a login.
  struct Case {
    const char* fail;
    bool auth;
    const char* diagnostic;
  } cases[] = {
      {"greeting:refuse", false, "no greeting from the mail server\n"},
      {"greeting:close", false, "no greeting from the mail server\n"},
      {"helo:refuse", false, "HELO failed\n"},
      {"helo:close", false, "HELO failed\n"},
      {"auth:refuse", true, "auth login failed\n"},
      {"user:refuse", true, "auth user failed\n"},
      {"user:close", true, "auth user failed\n"},
      {"password:refuse", true, "auth password failed\n"},
      {"password:close", true, "auth password failed\n"},
      {"mail:refuse", false, "mail from failed\n"},
      {"mail:close", false, "mail from failed\n"},
      {"rcpt:refuse", false, "rcpt to: a@example.com\r\n failed\n"},
      {"rcpt:close", false, "rcpt to: a@example.com\r\n failed\n"},
      {"data:refuse", false, "data failed\n"},
      {"data:close", false, "data failed\n"},
      {"message:refuse", false, "message not accepted\n"},
      {"message:close", false, "message not accepted\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options{"--fail", c.fail};
    // The login steps need both sides: the server must accept logins and the settings must enable
    // them, otherwise the mailer would go straight on to MAIL.
    if (c.auth) options.insert(options.end(), {"--auth", "bob:secret"});
    // A fresh server for each case means that the records checked below belong to this run alone.
    start_server(options, c.auth ? "auth=enable\nusername=bob\npassword=secret\n" : "");
    RunResult r = run("mailer", {"Log_File_Full", "disk"});
    EXPECT_EQ(r.status, 1) << c.fail;
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << c.fail << ": " << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << c.fail;
    EXPECT_FALSE(has_record("mail-1")) << c.fail;
    // After a refusal the mailer ends without QUIT, and no mail may have been recorded.
    EXPECT_EQ(record("commands.log").find("QUIT"), std::string::npos) << c.fail;
  }
}

// With the clock scaled to a third, the mailer gives a silent server 10 s:
// short enough for a test, long enough for every real reply on a loaded
// machine.
class MailerSmtpBounds : public MailerSmtp {
 protected:
  MailerSmtpBounds() : MailerSmtp(1.0 / 3) {}
};

TEST_F(MailerSmtpBounds, SilentServerIsGivenUp) {
  struct Case {
    const char* fail;
    const char* diagnostic;
  } cases[] = {{"greeting:stall", "no greeting from the mail server\n"},
               {"data:stall", "data failed\n"}};
  for (const auto& c : cases) {
    start_server({"--fail", c.fail});
    // The run's own limit is far above the mailer's 10 s, so the mailer has time to give up by
    // itself and print its diagnostic.
    RunResult r = run("mailer", {"Log_File_Full", "disk"}, smsgw::test::Millis(60000));
    EXPECT_EQ(r.status, 1) << c.fail;
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << c.fail << ": " << r.err;
  }
}

TEST_F(MailerSmtp, NothingSoundToSendEndsWithoutSending) {
  // The port is kept because cases overwrite admin_email.conf, and later ones need the line that
  // leads back to this server.
  int port = start_server({});
  // Having no template for an event is no error and ends with status 0; a setup that cannot
  // deliver the mail ends with 1.
  struct Case {
    const char* what;
    std::string conf;       // admin_email.conf; "" keeps the server's
    bool remove_templates;  // no /var/config/admin_appl_file
    bool remove_recipients;
    const char* event;
    int status;
    const char* diagnostic;
  } cases[] = {
      {"no template file", "", true, false, "Log_File_Full", 0, "Could not open the conf file\n"},
      {"no block", "", false, false, "Unknown_Event", 0, "no mail template"},
      {"no port", "host=127.0.0.1\n", false, false, "Log_File_Full", 1, "no SMTP server port"},
      {"bad port", "host=127.0.0.1\nport=smtp\n", false, false, "Log_File_Full", 1,
       "no SMTP server port"},
      {"no recipients file", "", false, true, "Log_File_Full", 1, "Cannot open emailid file\n"},
      {"nobody listening", "host=127.0.0.1\nport=1\n", false, false, "Log_File_Full", 1,
       "connect failure\n"},
      {"unknown host", "host=no-such-host.invalid\nport=25\n", false, false, "Log_File_Full", 1,
       "gethostbyname: "},
  };
  const std::string server_conf = "host=127.0.0.1\nport=" + std::to_string(port) + "\n";
  for (const auto& c : cases) {
    // This restores the templates and recipients that an earlier case removed. It does not write
    // admin_email.conf, so the next line does that for each case.
    SetUp();
    s_.write_file("/var/config/admin_email.conf", c.conf.empty() ? server_conf : c.conf);
    if (c.remove_templates) s_.remove_file("/var/config/admin_appl_file");
    if (c.remove_recipients) s_.remove_file("/var/config/admin_emailid");
    RunResult r = run("mailer", {c.event, "x"});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(has_record("mail-1")) << c.what;
  }
  // Only the run without recipients reached the server, and it stopped at
  // the data step.
  EXPECT_EQ(record("commands.log").find("RCPT"), std::string::npos);
  EXPECT_NE(record("commands.log").find("DATA"), std::string::npos);
}

TEST_F(MailerSmtp, MailScriptRunsTheMailerOnlyForWantedEvents) {
  start_server({});
  // This replaces the file written by SetUp, so the common templates are put in again ahead of the
  // new block.
  s_.write_file("/var/config/admin_appl_file",
                kTemplates + "Invalid_Web_Login\n{{{\nsubject:Login from %s\nbody:\nuser %s\n}}}\n");
  s_.write_file("/var/config/email_notify", "Log_File_Full=0\nInvalid_Web_Login=1\n");
  // An event switched off with 0 is a normal outcome: the script reports success and no mail
  // arrives.
  RunResult r = run("/sbin/mail_script", {"Log_File_Full", "disk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has_record("mail-1"));

  // Typed text stays a plain argument: no shell ever sees it.
  const std::string typed = "$(touch /tmp/pwned); `id`";
  r = run("/sbin/mail_script", {"Invalid_Web_Login", "10.0.0.9", typed});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(record("mail-1/headers").find("Subject: Login from 10.0.0.9\n"), std::string::npos);
  EXPECT_TRUE(record("mail-1/body").ends_with("\nuser " + typed + "\n"));
  EXPECT_FALSE(s_.exists("/tmp/pwned"));
}

}  // namespace
