// The dialogue state machine of one modem, without a pty: bytes in, bytes
// out, on a clock of the test's own.
#include "platform/modemsim/modem.h"

#include <gtest/gtest.h>

using namespace smsgw::modemsim;
using namespace std::chrono_literals;

namespace {

// Drives one Modem by hand on a clock that moves only when a test calls advance(). The constructor
// boots the modem, drops the boot output and turns echo off, so later expectations hold answers
// alone. say() feeds bytes and returns what came out without moving the clock; advance() ticks the
// modem and gathers what falls due. Both pass through collect(), which also checks that due times
// never go backwards.
struct Bench {
  explicit Bench(bool sim_in = true, const char* profile = "default")
      : modem(*find_profile(profile), sim_in) {
    modem.power_up(now);
    advance(3s);
    out.clear();
    say("ATE0\r");
  }
  // Moves the clock on in small steps, running what falls due.
  void advance(std::chrono::milliseconds span) {
    // The steps are 50 ms, so a span of 3 s makes 60 ticks, and a span that is no multiple of 50
    // ms runs slightly over.
    for (auto end = now + span; now < end;) {
      now += 50ms;
      modem.tick(now);
      collect();
    }
  }
  void collect() {
    for (auto& chunk : modem.take_output()) {
      EXPECT_GE(chunk.due, last_due) << "output out of order";
      last_due = chunk.due;
      out += chunk.bytes;
      chunks.push_back(chunk);
    }
  }
  std::string say(std::string_view bytes) {
    // Clearing first makes the result cover this call alone. Output still waiting in the modem is
    // not cleared by this, so a test that wants it kept apart has to call collect() beforehand.
    out.clear();
    chunks.clear();
    modem.feed(bytes, now);
    collect();
    return out;
  }

  Clock::time_point now = Clock::time_point{} + 1h;
  // Starts an hour before now, so the first chunk passes the order check.
  Clock::time_point last_due{};
  Modem modem;
  std::string out;
  std::vector<OutChunk> chunks;
};

}  // namespace

TEST(Modem, BootShowsIndicationsOfTheMask) {
  struct Case {
    bool sim_in;
    const char* mask_command;
    const char* indications;
  } cases[] = {
      {true, nullptr, "\r\n+WIND: 1\r\n\r\n+WIND: 4\r\n"},
      {false, nullptr, "\r\n+WIND: 0\r\n"},
      {true, "AT+WIND=1\r", "\r\n+WIND: 1\r\n"},
      {true, "AT+WIND=0\r", ""},
  };
  for (const auto& c : cases) {
    Bench b(c.sim_in);
    // The mask is set before the restart and still holds after it, unlike the echo setting, which
    // goes back to on. Mask 1 lets +WIND: 1 through and holds back +WIND: 4.
    if (c.mask_command) b.say(c.mask_command);
    b.modem.power_cycle(b.now);
    EXPECT_EQ(b.modem.dialogue(), Dialogue::booting);
    EXPECT_EQ(b.say("AT\r"), "") << "input while booting is lost";
    b.out.clear();
    b.advance(3s);
    EXPECT_EQ(b.out, c.indications) << c.mask_command;
    EXPECT_EQ(b.say("AT\r"), "AT\r\r\nOK\r\n") << "echo is back after a restart";
  }
}

TEST(Modem, LineEditingAndTerminators) {
  Bench b;
  EXPECT_EQ(b.say("AT+CSQ\r\n"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
  // The backspace takes away the X, so the modem sees AT+CSQ.
  EXPECT_EQ(b.say("AT+CSX\bQ\r"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
  // A command may come in pieces; nothing is answered before its CR.
  EXPECT_EQ(b.say("AT+C"), "");
  EXPECT_EQ(b.say("SQ"), "");
  EXPECT_EQ(b.say("\r"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
  EXPECT_EQ(b.say("\n\n"), "") << "a lone LF is no command";
  // 606 characters come before the CR. They give a single ERROR, and the plain AT that follows
  // shows that nothing of the long line is left over.
  EXPECT_EQ(b.say("AT+CSQ" + std::string(600, ' ') + "\r"), "\r\nERROR\r\n") << "too long";
  EXPECT_EQ(b.say("AT\r"), "\r\nOK\r\n");
}

TEST(Modem, JoinedCommandsShareOneResult) {
  Bench b;
  EXPECT_EQ(b.say("AT+CMGF=1;+CSDH=1;+CSQ\r"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
  EXPECT_EQ(b.say("AT+CSDH?\r"), "\r\n+CSDH: 1\r\n\r\nOK\r\n");
  EXPECT_EQ(b.say("AT+CMGF=0;+CMGF=9;+CSDH=0\r"), "\r\nERROR\r\n");
  EXPECT_EQ(b.say("AT+CSDH?\r"), "\r\n+CSDH: 1\r\n\r\nOK\r\n") << "stops at the failing one";
}

TEST(Modem, FaultRulesCountDown) {
  Bench b;
  // The count of 2 is used up only by matching commands that reach this rule: the first AT+CSMS
  // falls to fail_next and the AT+CSQ in between doesn't match, so the second and third AT+CSMS
  // fail and the fourth passes.
  b.modem.fail_command("at+csms", 2, "ERROR");
  b.modem.fail_next(1, "+CMS ERROR: 512");
  EXPECT_EQ(b.say("AT+CSMS=0\r"), "\r\n+CMS ERROR: 512\r\n") << "fail_next comes first";
  EXPECT_EQ(b.say("AT+CSMS=0\r"), "\r\nERROR\r\n");
  EXPECT_EQ(b.say("AT+CSQ\r"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n") << "other commands pass";
  EXPECT_EQ(b.say("AT+CSMS=0\r"), "\r\nERROR\r\n");
  EXPECT_EQ(b.say("AT+CSMS=0\r"), "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n");
  // A count of -1 never runs out; the later call with 0 takes the rule away.
  b.modem.fail_command("AT+CSQ", -1, "ERROR");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b.say("AT+CSQ\r"), "\r\nERROR\r\n");
  b.modem.fail_command("AT+CSQ", 0, "");
  EXPECT_EQ(b.say("AT+CSQ\r"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
}

TEST(Modem, DelayAndSplitPaceTheAnswer) {
  Bench b;
  b.modem.set_delay(2000ms);
  b.modem.set_split(5, 300ms);
  b.say("AT+CSQ\r");
  EXPECT_EQ(b.out, "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
  // The answer is 20 bytes, so pieces of 5 make four chunks, due 2000, 2300, 2600 and 2900 ms from
  // now. The delay applies once and the gap between each two pieces.
  ASSERT_EQ(b.chunks.size(), 4u);
  for (size_t i = 0; i < b.chunks.size(); ++i) {
    EXPECT_LE(b.chunks[i].bytes.size(), 5u);
    EXPECT_EQ(b.chunks[i].due, b.now + 2000ms + 300ms * static_cast<int>(i));
  }
}

TEST(Modem, StoreFlagsAndStates) {
  Bench b;
  b.say("AT+CMGF=1\r");
  for (int i = 0; i < 3; ++i) {
    Sms sms;
    sms.oa = "+49170" + std::to_string(i);
    sms.scts = "26/12/20,10:00:00+04";
    sms.text = "m" + std::to_string(i);
    EXPECT_EQ(b.modem.deliver(sms, ArrivalRoute::quiet, false, b.now).index, i + 1);
  }
  // Reading message 2 marks it read, so the following delete with flag 1 removes that one alone.
  // With a flag the index isn't used, which is why 0 is accepted there.
  b.say("AT+CMGR=2\r");
  EXPECT_EQ(b.say("AT+CMGD=0,1\r"), "\r\nOK\r\n");
  EXPECT_EQ(b.modem.store().indexes(StatFilter::all), (std::vector<int>{1, 3}));
  EXPECT_EQ(b.modem.store().indexes(StatFilter::unread), (std::vector<int>{1, 3}));
  b.say("AT+CMGL=\"ALL\"\r");
  EXPECT_TRUE(b.modem.store().indexes(StatFilter::unread).empty()) << "listing marks them read";
  // Flag 4 clears the whole store, not just index 1.
  EXPECT_EQ(b.say("AT+CMGD=1,4\r"), "\r\nOK\r\n");
  EXPECT_EQ(b.modem.store().count(), 0);
  Sms sms;
  sms.oa = "+4917";
  // The store is empty here, so these 30 messages fill it exactly and the next one is refused.
  for (int i = 0; i < SmsStore::kPlaces; ++i) b.modem.deliver(sms, ArrivalRoute::quiet, false, b.now);
  EXPECT_EQ(b.modem.deliver(sms, ArrivalRoute::quiet, false, b.now).error, "store full");
}

TEST(Modem, SimLossDuringTextEntry) {
  Bench b;
  b.say("AT+CMGF=1\r");
  EXPECT_EQ(b.say("AT+CMGS=+4917\r"), "\r\n> ");
  b.modem.remove_sim(b.now);
  // Drains whatever the removal put out, so that the next say() returns only the answer to the
  // text.
  b.collect();
  // The text entry survives the loss of the SIM and fails only when Ctrl-Z ends it. The attempt is
  // still recorded, with the error as its result.
  EXPECT_EQ(b.say("Hi\x1A"), "\r\n+CMS ERROR: 310\r\n");
  ASSERT_EQ(b.modem.sent().size(), 1u);
  EXPECT_EQ(b.modem.sent()[0].result, "+CMS ERROR: 310");
  b.modem.insert_sim(b.now);
  b.out.clear();
  b.advance(1s);
  EXPECT_EQ(b.out, "\r\n+WIND: 1\r\n\r\n+WIND: 4\r\n");
  EXPECT_EQ(b.say("AT+CMGS=+4917\r"), "\r\n> ");
  // The reference is 1 because the failed attempt used up no number.
  EXPECT_EQ(b.say("Hi\x1A"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
  ASSERT_EQ(b.modem.sent().size(), 2u);
  EXPECT_EQ(b.modem.sent()[1].text, "Hi");
  EXPECT_EQ(b.modem.sent()[1].result, "OK");
}

TEST(Modem, SilentModemReadsButNeverAnswers) {
  Bench b;
  b.modem.set_silent(true);
  EXPECT_EQ(b.say("AT\r"), "");
  Sms sms;
  sms.oa = "+4917";
  // The command takes effect although no answer is written.
  b.say("AT+CMGF=1\r");
  EXPECT_EQ(b.modem.deliver(sms, ArrivalRoute::direct, false, b.now).index, 1) << "kept, not shown";
  b.collect();
  EXPECT_EQ(b.out, "");
  b.modem.set_silent(false);
  // Only this command's OK appears, so answers from the silent stretch are not made up for later.
  EXPECT_EQ(b.say("AT\r"), "\r\nOK\r\n");
}
