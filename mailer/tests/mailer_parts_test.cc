// The pure parts of the mailer: base64, template blocks and placeholders,
// the settings files, the MIME message and the SMTP steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailer/base64.h"
#include "mailer/mail_config.h"
#include "mailer/mime_message.h"
#include "mailer/smtp_session.h"
#include "mailer/template_blocks.h"

namespace mailer {
namespace {

using Strings = std::vector<std::string>;

TEST(MailerParts, Base64AndWrapping) {
  // The last case passes a length of 3 because the bytes hold a NUL, at which a string built from
  // the bare literal would end.
  struct Case {
    std::string bytes, encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"foobar", "Zm9vYmFy"}, {std::string("\xff\x00\x80", 3), "/wCA"}};
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.encoded) << c.bytes;

  // A line break follows each full 71 characters: 120 splits into 71 and 49 with one break
  // between, 142 is twice 71 and so ends with a break, and 4 characters get none.
  std::string e120(120, 'A'), e142(142, 'A');
  EXPECT_EQ(wrap_base64(e120), std::string(71, 'A') + "\r\n" + std::string(49, 'A'));
  EXPECT_EQ(wrap_base64(e142), std::string(71, 'A') + "\r\n" + std::string(71, 'A') + "\r\n");
  EXPECT_EQ(wrap_base64("AAAA"), "AAAA");
}

TEST(MailerParts, TemplateBlocks) {
  // The text sets traps for the search: a block of another event comes first, then the wanted name
  // without "{{{" after it, which must not end the search, then the block to be found, then a
  // second one that must be ignored.
  std::string file =
      "Other\n{{{\nsubject:wrong\n}}}\n"
      "Log_File_Full\nnot a block\n"
      "Log_File_Full\n{{{\nnoise before the body\nbody:first\nline two\nsubject:Log %s\n"
      "attachments:/var/log/a.log,,/var/log/b.log,\n}}}\n"
      "Log_File_Full\n{{{\nsubject:second block\n}}}\n";
  auto tmpl = find_template_block(template_lines(file), "Log_File_Full");
  ASSERT_TRUE(tmpl);
  EXPECT_EQ(tmpl->subject, "Log %s");
  // Text on the "body:" line itself is taken without a newline, so "first" runs straight into
  // "line two". The subject and attachments lines that follow set their fields and leave no trace
  // in the body.
  EXPECT_EQ(tmpl->body, "firstline two\n");
  EXPECT_EQ(tmpl->attachments, (Strings{"/var/log/a.log", "/var/log/b.log"}));

  // The event name must match as a whole, so the prefix "Log_File" finds nothing. A name on the
  // last line has no "{{{" after it and is no block either.
  EXPECT_FALSE(find_template_block(template_lines(file), "Log_File"));
  EXPECT_FALSE(find_template_block(template_lines("Ev\n"), "Ev"));
  // An empty block still counts as found, with both fields unset, which callers can tell from
  // having no block.
  auto bare = find_template_block(template_lines("Ev\n{{{\n}}}\n"), "Ev");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->subject);
  EXPECT_FALSE(bare->body);

  // A 300-character line comes as 255 characters and then the rest.
  std::string text(300, 'x');
  EXPECT_EQ(template_lines("a\n" + text + "\nb"),
            (Strings{"a", std::string(255, 'x'), std::string(45, 'x'), "b"}));
}

TEST(MailerParts, PlaceholdersSubjectAndBody) {
  MailTemplate tmpl{"Log %s on %s%s", {}, "body:%s and %s, 100% %d\n"};
  // Subject and body draw on one argument list through next. The subject's first two "%s" use up
  // both values and its third becomes nothing, so both in the body come out empty. The CR and the
  // LF become one blank each, hence the two blanks before "Bcc".
  Strings args{"disk", "unit\r\nBcc: x@y"};
  size_t next = 0;
  EXPECT_EQ(compose_subject(tmpl, args, next), "Log disk on unit  Bcc: x@y");
  EXPECT_EQ(compose_body("Sun Dec 20 23:00:00 2026\n", tmpl, args, next),
            "Sun Dec 20 23:00:00 2026\nbody: and , 100% %d\n");

  // The argument is itself "%s": it goes in as plain text, and the second placeholder finds the
  // list used up.
  Strings percent{"%s"};
  next = 0;
  EXPECT_EQ(fill_placeholders("a %s b %s", percent, next), "a %s b ");

  MailTemplate long_one{std::string(150, 's'), {}, std::string(2000, 'b')};
  next = 0;
  EXPECT_EQ(compose_subject(long_one, {}, next)->size(), 99u);
  // The date line counts towards the limit: its 5 characters leave room for 994 of the 2,000 b's.
  std::string body = compose_body("date\n", long_one, {}, next);
  EXPECT_EQ(body.size(), 999u);
  EXPECT_TRUE(body.starts_with("date\nbbb"));
  EXPECT_FALSE(compose_subject(MailTemplate{}, {}, next));
}

TEST(MailerParts, SettingsFiles) {
  // Blank and tab after "host=" are dropped, the first of two port lines wins, and the password
  // line holding "#" is skipped. The 130 z's leave three of them in front of "password=tail" once
  // a piece of 127 characters is read, so that rest does not start with the key.
  SmtpConf conf = parse_smtp_conf(
      "host=\t mail.example.com\nport=25\nport=26\nusername=bob\npassword=pa#ss\n"
      "# password=commented\nnoequals\n" + std::string(130, 'z') + "password=tail\n");
  EXPECT_EQ(conf.host, "mail.example.com");
  EXPECT_EQ(conf.port, "25");
  EXPECT_EQ(conf.username, "bob");
  // The "#" line is skipped; the rest of the over-long line reads as a line
  // of its own.
  EXPECT_EQ(conf.password, std::nullopt);
  // Here 127 z's fill the first piece exactly, so the next one begins with "password=" and is
  // taken as a setting.
  EXPECT_EQ(parse_smtp_conf("x\n" + std::string(127, 'z') + "password=tail\n").password, "tail");

  // Empty items between commas vanish, and the address on the fourth line is not returned.
  EXPECT_EQ(parse_recipients("a@x\n,b@y,,\nc@z\nd@w\n"), (Strings{"a@x", "b@y", "c@z"}));
  EXPECT_EQ(parse_recipients(""), Strings{});
  EXPECT_EQ(parse_sender("Unit <u@x>\nsecond\n"), "Unit <u@x>");
  EXPECT_EQ(parse_sender("\n"), std::nullopt);

  struct PortCase {
    const char* text;
    int port;  // 0: refused
  } ports[] = {{"25", 25}, {"65535", 65535}, {"0", 0}, {"65536", 0}, {"", 0}, {"2 5", 0}, {"x", 0}};
  // A refused port yields no value, which value_or folds into the table's 0. "2 5" must be refused
  // as a whole and not read as 2.
  for (const auto& c : ports) EXPECT_EQ(parse_port(c.text).value_or(0), c.port) << c.text;
}

TEST(MailerParts, SinglePartMessage) {
  // Without attachments the message has one part, and the time passed as 7 appears nowhere in it.
  // The empty subject is replaced by a fixed text.
  MailMessage mail{"Unit <u@x>", {"a@x", "b@y"}, "", "hi", {}};
  EXPECT_EQ(build_message(mail, 7).text,
            "From: Unit <u@x>\r\nTo: a@x,b@y\r\nSubject: (No Subject)\r\n"
            "Content-Type: text/plain; charset=us-ascii\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\naGk=\r\n");
  // With an empty body the content headers and the blank line go too, so the text ends right after
  // the subject.
  mail.body.clear();
  mail.subject = "S";
  EXPECT_EQ(build_message(mail, 7).text, "From: Unit <u@x>\r\nTo: a@x,b@y\r\nSubject: S\r\n");
}

TEST(MailerParts, MultipartMessage) {
  // The second argument of build_message becomes the digits of the boundary, which makes the whole
  // text predictable here.
  MailMessage mail{"u@x", {"a@x"}, "S", "hi", {{"f.log", "foo"}}};
  EXPECT_EQ(build_message(mail, 1700000000).text,
            "From: u@x\r\nTo: a@x\r\nSubject: S\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed;\r\n boundary=\"AA1700000000BB\"\r\n\r\n\r\n"
            "--AA1700000000BB\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\naGk=\r\n"
            "\r\n--AA1700000000BB\r\n"
            "Content-Type: application/octet-stream; name=\"f.log\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"f.log\"\r\n\r\nZm9v\r\n"
            "\r\n--AA1700000000BB--\r\n");
  EXPECT_EQ(envelope_address("Unit Admin <admin@x>"), "admin@x");
  EXPECT_EQ(envelope_address("admin@x"), "admin@x");
  // Without the closing ">" the address runs to the end of the text.
  EXPECT_EQ(envelope_address("broken <admin@x"), "admin@x");
}

// Walks a session through replies; each string is the reply to the step in
// progress. Returns the commands sent, in order.
Strings walk(SmtpSession& s, const Strings& replies) {
  Strings sent;
  for (const std::string& reply : replies) {
    // Replies left over once the session has finished are not used, so the result can be shorter
    // than the list.
    if (s.finished()) break;
    sent.push_back(s.command());
    // A step that expects no reply still takes one entry of the list, whose text is ignored; that
    // is why the full walk ends with an empty string.
    if (s.expects_reply())
      s.on_reply(reply);
    else
      s.on_quit_sent();
  }
  return sent;
}

TEST(MailerParts, SmtpStepsWithAndWithoutAuth) {
  // Empty username and password leave out the login steps. The message line starting with a dot
  // gains a second one, as SMTP would otherwise take a lone dot for the end of the data.
  SmtpEnvelope plain{"unit", "Unit <u@x>", {"a@x", "B <b@y>"}, "", "", "M\r\n.dot\r\n"};
  SmtpSession s(plain);
  Strings sent = walk(s, {"220 hi", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", "250 ok", ""});
  EXPECT_EQ(sent, (Strings{"", "HELO unit\r\n", "mail from: u@x\r\n", "rcpt to: a@x\r\n",
                           "rcpt to: b@y\r\n", "data\r\n", "M\r\n..dot\r\n\r\n.\r\n", "quit\r\n"}));
  EXPECT_EQ(s.step(), SmtpStep::done);

  // Five replies cover the greeting, HELO and the three login steps, so the walk stops with
  // mail_from as the next step. Username and password go out in base64, one per 334 reply.
  SmtpEnvelope auth{"unit", "u@x", {"a@x"}, "bob", "secret", "M"};
  SmtpSession a(auth);
  sent = walk(a, {"220", "250", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok"});
  EXPECT_EQ(sent, (Strings{"", "HELO unit\r\n", "auth login\r\n", "Ym9i\r\n", "c2VjcmV0\r\n"}));
  EXPECT_EQ(a.step(), SmtpStep::mail_from);
}

TEST(MailerParts, EachRefusedStepHasItsDiagnostic) {
  SmtpEnvelope env{"unit", "u@x", {"a@x", "b@y"}, "bob", "secret", "M"};
  // The two arrays run in parallel: good[i] is the reply that lets step i pass, and expected[i] is
  // the diagnostic when it does not. A new step needs an entry in both, at the same place.
  const Strings good{"220", "250", "334", "334", "235", "250", "250", "250", "354", "250"};
  const char* expected[] = {"no greeting from the mail server\n", "HELO failed\n",
                            "auth login failed\n", "auth user failed\n", "auth password failed\n",
                            "mail from failed\n", "rcpt to: a@x\r\n failed\n",
                            "rcpt to: b@y\r\n failed\n",
                            "data failed\n", "message not accepted\n"};
  for (size_t refused = 0; refused < good.size(); ++refused) {
    // An empty reply, meaning that nothing came, must fail just as a 554 does. With refused = 6,
    // for example, six good replies lead up to the first recipient, which then gets the bad one.
    for (const char* bad : {"554 no", ""}) {
      Strings replies(good.begin(), good.begin() + refused);
      replies.push_back(bad);
      SmtpSession s(env);
      walk(s, replies);
      EXPECT_EQ(s.step(), SmtpStep::failed) << refused;
      EXPECT_EQ(s.failure(), expected[refused]) << refused;
      EXPECT_EQ(s.failure().find("secret"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace mailer
