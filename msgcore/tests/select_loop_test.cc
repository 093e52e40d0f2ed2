// Pure pieces of the loop, the start-up and the supervision: the trigger
// record of a received message, load-balancer messages, the device list,
// process states and pid-file slots.
#include <gtest/gtest.h>

#include "common-quillon/link/load_balancer.h"

#include "msgcore/driver_supervision.h"
#include "msgcore/select_loop.h"
#include "msgcore/startup.h"

namespace msgcore {
namespace {

TEST(TriggerRecord, BuiltFromTheFieldsOfAReceivedMessage) {
  std::string date, time;
  // The fields are separated by ^|^: SMSG with the modem index glued on as a raw byte, then
  // sender, date, time, text and encoding. Date and time come back through the two out parameters.
  std::string record = build_trigger_record("SMSG\x03^|^+4479^|^07/10/25^|^14:30:12^|^Hi there^|^2^|^", date, time);
  EXPECT_EQ(date, "07/10/25");
  EXPECT_EQ(time, "14:30:12");
  // A 52-byte header holds the modem at offset 0, the encoding digit at 1 and the NUL-padded
  // sender from 2. The text follows without a terminator, so 8 characters give 60 bytes.
  ASSERT_EQ(record.size(), 52u + 8u);
  EXPECT_EQ(record[0], '\x03');
  EXPECT_EQ(record[1], '2');
  EXPECT_EQ(record.substr(2, 6), std::string("+4479\0", 6));
  EXPECT_EQ(record.substr(52), "Hi there");
  record = build_trigger_record("SMSG^|^S^|^d^|^t^|^x^|^0^|^", date, time);
  EXPECT_EQ(record[0], '\0');  // modem 0 sends no index byte
}

TEST(LoadBalancerMessage, IgnoredUnlessOkAndNotUp) {
  // LB_UP makes the message ignored even though LB_OK is in it too.
  EXPECT_FALSE(smsgw::link::parse_lb_message("LB_UP LB_OK"));
  EXPECT_FALSE(smsgw::link::parse_lb_message("hello"));
  auto message = smsgw::link::parse_lb_message("LB_OK request 17 0 x");
  ASSERT_TRUE(message && message->report);
  EXPECT_TRUE(message->report->request);
  EXPECT_TRUE(message->asks_for_job);
  EXPECT_TRUE(smsgw::link::parse_lb_message("LB_OK")->asks_for_job);
}

TEST(StartUp, DeviceListPerModemCount) {
  EXPECT_EQ(render_wireless_modems(1), "/dev/ttyS0\n");
  EXPECT_EQ(render_wireless_modems(4), "/dev/ttyMU1a\n/dev/ttyMU1b\n/dev/ttyMU1c\n/dev/ttyMU1d\n");
  // Each line is 13 bytes long, so skipping 91 leaves just the eighth, which must be the last.
  EXPECT_EQ(render_wireless_modems(8).substr(13 * 7), "/dev/ttyMU1h\n");
}

TEST(Supervision, ProcessStateAndSlots) {
  EXPECT_EQ(parse_proc_state("Name:\tmodemd\nState:\tZ (zombie)\nPid: 5\n"), "zombie");
  EXPECT_EQ(parse_proc_state("Name:\tx\nState:\tS (sleeping)\n"), "sleeping");
  EXPECT_EQ(parse_proc_state("Name:\tx\n"), "");
  EXPECT_EQ(device_slot("/dev/ttyMU1c", 4), 2);
  // Letters count from a as slot 0, so e would be slot 4, one past the end for four modems.
  EXPECT_EQ(device_slot("/dev/ttyMU1e", 4), std::nullopt);
  EXPECT_EQ(device_slot("/dev/ttyS0", 1), 0);
  EXPECT_EQ(device_slot("/dev/ttyMU1", 8), std::nullopt);
  EXPECT_EQ(device_slot("../../etc/passwd", 8), std::nullopt);
}

}  // namespace
}  // namespace msgcore
