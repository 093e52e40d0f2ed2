// The command table of the command port.
#include <gtest/gtest.h>

#include "modemd/commands.h"

namespace modemd {
namespace {

// Checks how a datagram becomes a CommandKind with a value, and how a direct message is split into
// its fields. Both parsers are called on plain strings, so no modem or socket takes part. The
// table pins the exact sorting; the tests after it cover the length bound and the field parser.
TEST(ModemdCommands, Table) {
  struct Case {
    const char* datagram;
    CommandKind kind;
    const char* value;
  } cases[] = {
      {"cmd reset_modem", CommandKind::kResetModem, ""},
      {"cmd sig_strength_cmd AT+CSQ", CommandKind::kSignalCommand, "AT+CSQ"},
      {"cmd sig_strength_cmd at+csq", CommandKind::kSignalCommand, "at+csq"},
      {"cmd sig_strength_cmd csq", CommandKind::kIgnored, ""},
      // A line end or Ctrl-Z would smuggle a second command to the modem.
      {"cmd sig_strength_cmd AT+CSQ\rATD112;", CommandKind::kIgnored, ""},
      {"cmd sig_strength_cmd AT+CSQ\nATD112;", CommandKind::kIgnored, ""},
      {"cmd sig_strength_cmd AT+CSQ\x1a" "ATD112;", CommandKind::kIgnored, ""},
      {"cmd set_international_num_dial 10", CommandKind::kInternationalDial, "10"},
      {"cmd set-sms-timer 5", CommandKind::kIgnored, ""},
      {"cmd set-sms-status on", CommandKind::kIgnored, ""},
      {"cmd something", CommandKind::kJob, "cmd something"},
      {"message 7^|^+491701^|^0^|^2^|^Hi", CommandKind::kDirectMessage, nullptr},
      {"/tmp/job-1-2", CommandKind::kJob, "/tmp/job-1-2"},
      {"api /tmp/job-17-2-2", CommandKind::kJob, "api /tmp/job-17-2-2"},
  };
  for (const auto& c : cases) {
    Command command = classify_command(c.datagram);
    EXPECT_EQ(command.kind, c.kind) << c.datagram;
    // The direct-message row has no expected value, so that row checks the kind alone.
    if (c.value) {
      EXPECT_EQ(command.value, c.value) << c.datagram;
    }
  }
}

TEST(ModemdCommands, LongSignalCommandIsCut) {
  Command c = classify_command("cmd sig_strength_cmd AT" + std::string(80, 'X'));
  EXPECT_EQ(c.value.size(), kSignalCommandMax);
}

TEST(ModemdCommands, DirectMessages) {
  // Encoding 2 leaves the text as its hex digits; parsing decodes nothing. The fourth field is the
  // text's length, here 8.
  auto m = parse_direct_message("message 42^|^+4917012345^|^2^|^8^|^00480069");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->job_id, 42u);
  EXPECT_EQ(m->number, "+4917012345");
  EXPECT_EQ(m->encoding, 2);
  EXPECT_EQ(m->text, "00480069");

  // Splitting stops after the fourth separator, so a further one belongs to the text.
  auto with_separator_in_text = parse_direct_message("message 1^|^1^|^0^|^5^|^a^|^b");
  ASSERT_TRUE(with_separator_in_text);
  EXPECT_EQ(with_separator_in_text->text, "a^|^b");

  // In order: a job id that is no number, encoding 3, an empty number, and no text field.
  for (const char* bad : {"message x^|^1^|^0^|^2^|^Hi", "message 1^|^1^|^3^|^2^|^Hi",
                          "message 1^|^^|^0^|^2^|^Hi", "message 1^|^1^|^0^|^2"})
    EXPECT_FALSE(parse_direct_message(bad)) << bad;
}

}  // namespace
}  // namespace modemd
