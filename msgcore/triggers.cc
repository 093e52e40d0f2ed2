// Trigger lookup, sender checks and the dispatch of the chosen action.
#include "msgcore/triggers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common-quillon/debug_log.h"
#include "common-quillon/link/host_bytes.h"
#include "msgcore/api_status.h"
#include "msgcore/load_balancer_outcomes.h"
#include "msgcore/send_path.h"
#include "msgcore/statistics.h"
#include "msgcore/trigger_text.h"

namespace msgcore {

using namespace smsgw::link;

namespace {

// Folds ASCII letters alone, whatever the locale; in hex texts this also lets "00E4" equal "00e4".
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool begins_ignoring_case(std::string_view text, std::string_view prefix) {
  // Has to come first, since the loop indexes text up to prefix.size().
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (fold(text[i]) != fold(prefix[i])) return false;
  return true;
}

// Relies on the address-book, group and preconfigured-message actions standing together as 1 to 5
// in TriggerAction; a value inserted between them falls under the sender check too.
bool needs_authentication(TriggerAction a) {
  return a >= TriggerAction::delete_entry && a <= TriggerAction::add_preconfigured;
}

}  // namespace

std::string checked_sender(std::string_view sender) {
  // As atoi reads it: blanks, a sign, digits; anything else reads 0.
  std::string text(sender);
  errno = 0;
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  // "+3" and "INFO" (which reads 0) become "0", while "+49171" comes back unchanged, sign
  // included. A parsed record therefore does not carry the senders "2" and "3" that check_sender
  // reserves for API requests.
  if (value <= 3) return "0";
  return text;
}

Parsed<TriggerInput> parse_trigger_record(std::string_view record) {
  // Guards the fixed offsets below, as substr throws when its start lies past the end. A record of
  // exactly 52 bytes passes and has an empty text.
  if (record.size() < kTriggerRecordTextOffset)
    return Parsed<TriggerInput>::fail("trigger record of " + std::to_string(record.size()) +
                                      " bytes");
  if (record[1] < '0' || record[1] > '9')
    return Parsed<TriggerInput>::fail("trigger record without an encoding digit");
  TriggerInput in;
  // By way of unsigned char, byte 0xff gives 255 and not a negative index.
  in.modem = static_cast<unsigned char>(record[0]);
  in.encoding = record[1] - '0';
  in.sender = checked_sender(unpad(record.substr(2, kMaxSenderLength)));
  in.text.assign(record.substr(kTriggerRecordTextOffset, kMaxTriggerTextLength));
  return Parsed<TriggerInput>::ok(std::move(in));
}

// The result points into text, which must outlive it. "ADD:5;6" gives keyword "ADD" and parameters
// "5;6"; "ADD:" gives empty parameters but has_parameters true.
KeywordSplit split_keyword(std::string_view text) {
  size_t at = text.find_first_of(":;");
  if (at == std::string_view::npos) return KeywordSplit{text, {}, false};
  return KeywordSplit{text.substr(0, at), text.substr(at + 1), true};
}

// Message encodings 0 and 1 need the same record encoding. 2 takes records of 2 and up, which
// stored_form brings to one hex form. From 3 on, every record suits.
bool encoding_suits(int message_encoding, int record_encoding) {
  if (message_encoding <= 1) return record_encoding == message_encoding;
  if (message_encoding == 2) return record_encoding >= 2;
  return true;
}

TriggerEntry get_trigger_entry_from_file(TriggerFiles& files, std::string_view keyword,
                                         int encoding, std::string_view text) {
  TriggerEntry entry;
  if (!keyword.empty()) {
    // Empty slots are skipped. The message's keyword may be shorter than the stored one: "add"
    // finds "ADDUSER", so file order decides between records that share a beginning.
    for (const auto& action : files.actions.current().records)
      if (action && encoding_suits(encoding, action->encoding) &&
          begins_ignoring_case(action->keyword, keyword)) {
        entry.action = *action;
        return entry;
      }
    for (const auto& broadcast : files.broadcasts.current().records)
      if (broadcast && encoding_suits(encoding, broadcast->encoding) &&
          begins_ignoring_case(broadcast->keyword, keyword)) {
        entry.broadcast = *broadcast;
        return entry;
      }
  }
  // Filled when neither list matched, so a matching trigger takes precedence over the clock
  // message. 99 characters are ample for action_of, which compares the 26 of kClockMessage.
  entry.text.assign(text.substr(0, 99));
  return entry;
}

TriggerAction action_of(const TriggerEntry& entry) {
  if (entry.broadcast) return TriggerAction::broadcast;
  if (entry.action) {
    const std::string& name = entry.action->action;
    if (name == "DELENTRY") return TriggerAction::delete_entry;
    if (name == "DELGROUP") return TriggerAction::delete_group;
    if (name == "ADDENTRY") return TriggerAction::add_entry;
    if (name == "ADDGROUP") return TriggerAction::add_group;
    if (name == "ADDPRECONFSMS") return TriggerAction::add_preconfigured;
    return TriggerAction::nothing;
  }
  return entry.text.starts_with(kClockMessage) ? TriggerAction::set_clock : TriggerAction::nothing;
}

bool sender_matches(std::string_view sender, std::string_view listed_number) {
  // "0" is what checked_sender puts for short numbers and names; without this test a listed "0"
  // would match all of them.
  if (sender.empty() || sender == "0") return false;
  std::string a = normalized_number(sender);
  // Without the test for empty, a sender with nothing left after normalising would equal a listed
  // number that also has nothing left.
  return !a.empty() && a == normalized_number(listed_number);
}

bool Triggers::authenticated(std::string_view sender) {
  for (const auto& listed : files_.senders.current().records)
    if (listed && sender_matches(sender, listed->number)) return true;
  return false;
}

Triggers::Decision Triggers::decide(const TriggerInput& input) {
  Decision d;
  // d.split holds views into d.text, so the text must be complete before the split and stay
  // unchanged after it.
  d.text = input.encoding >= 2 ? separators_from_hex(input.text) : input.text;
  d.split = split_keyword(d.text);
  d.entry = get_trigger_entry_from_file(files_, d.split.keyword, input.encoding, d.text);
  d.action = action_of(d.entry);
  d.action = check_sender(input, d);
  return d;
}

TriggerAction Triggers::check_sender(const TriggerInput& input, Decision& d) {
  // False for a broadcast entry: whether the sender may use that trigger is settled later, in
  // run_broadcast_trigger.
  bool yes = d.entry.action && d.entry.action->authenticated_only;
  // This sender may start broadcasts and nothing else; even a text that selected nothing counts as
  // refused.
  if (input.sender == kApiBroadcastSender) {
    if (d.action == TriggerAction::broadcast) return d.action;
    (void)raise_sms_statistic(kRefusedApiTriggerOffset);
    return TriggerAction::nothing;
  }
  // The reverse case: broadcasts are refused, while other actions go on to the same authentication
  // test as those of an SMS sender.
  if (input.sender == kApiActionSender && d.action == TriggerAction::broadcast) {
    (void)raise_sms_statistic(kRefusedApiTriggerOffset);
    (void)raise_sms_statistic(kRefusedApiBroadcastOffset);
    return TriggerAction::nothing;
  }
  if (needs_authentication(d.action) && yes && !authenticated(input.sender))
    return TriggerAction::nothing;
  return d.action;
}

TriggerAction Triggers::run(const TriggerInput& input, Decision& d) {
  TriggerAction done = d.action;
  switch (d.action) {
    case TriggerAction::broadcast:
      // action_of yields broadcast just when the entry holds one, so the dereference is valid. A
      // refusal becomes nothing and is left out of the count below.
      done = run_broadcast_trigger(input, *d.entry.broadcast) ? TriggerAction::broadcast
                                                              : TriggerAction::nothing;
      break;
    case TriggerAction::set_clock:
      set_clock();
      break;
    case TriggerAction::nothing:
    case TriggerAction::api_result:
      break;
    default:
      done = run_action(input, d);
      break;
  }
  if (done != TriggerAction::set_clock && done != TriggerAction::nothing &&
      done != TriggerAction::api_result)
    (void)count_trigger(done == TriggerAction::broadcast);
  return done;
}

TriggerAction Triggers::getactionobject(std::string_view record, int kind) {
  // Kind 0 carries a driver result; for other kinds the bytes are a trigger record.
  if (kind == 0) {
    uint32_t id = 0;
    int status = 0;
    if (parse_driver_result(record, id, status)) {
      record_driver_result(id, status);
      return TriggerAction::api_result;
    }
    smsgw::diagnostic("debug: msgcore: getactionobject: internal message not understood\n");
    return TriggerAction::nothing;
  }
  auto input = parse_trigger_record(record);
  if (!input) {
    smsgw::diagnostic("debug: msgcore: getactionobject: %s\n", input.error().c_str());
    return TriggerAction::nothing;
  }
  // The index is reported, but the message is still processed.
  if (input->modem > 7)
    smsgw::diagnostic("debug: %s: %d: %s: Invalid modem index\n", "msgcore", __LINE__,
                 "getactionobject");
  return process(*input);
}

TriggerAction Triggers::process(const TriggerInput& input) {
  // Reset first, or a message that starts no broadcast would show the previous one's outcome to a
  // caller reading last_broadcast().
  last_broadcast_ = BroadcastRun::none;
  last_broadcast_path_.clear();
  Decision d = decide(input);
  return run(input, d);
}

bool Triggers::process_trigger(std::string_view record, int kind) {
  (void)getactionobject(record, kind);
  return false;  // a broadcast job has been announced (or queued) already
}

Triggers& install_triggers(ServerState& s, SendPath& send_path) {
  // Built on the first call and bound to that call's s and send_path, which must outlive the
  // hooks. Being static, it can be used by the lambdas without a capture.
  static Triggers triggers(s, &send_path);
  s.hooks.process_trigger = [](ServerState&, std::string_view record, int kind, int&,
                               std::string&) { return triggers.process_trigger(record, kind); };
  s.hooks.api_trigger = [](ServerState&, std::string_view request) {
    triggers.api_trigger_request(request);
  };
  s.hooks.trigger_request = [](ServerState&, std::string_view request) {
    return triggers.trigger_request(request);
  };
  s.hooks.contact_changed = [](ServerState&, const Entry& old_entry, const Entry* new_entry) {
    triggers.contact_changed(old_entry, new_entry);
  };
  s.hooks.group_changed = [](ServerState&, std::string_view old_name,
                             std::string_view new_name) {
    triggers.group_changed(old_name, new_name);
  };
  s.hooks.api_result = [](ServerState& state, const smsgw::link::LbMessage& message) {
    handle_load_balancer_outcome(state, *triggers.send_path(), message);
  };
  send_path.run_broadcast = [](ServerState&, const JobRow& row, std::string_view file,
                               bool for_load_balancer) {
    return triggers.run_queued_broadcast(row, file, for_load_balancer);
  };
  return triggers;
}

}  // namespace msgcore
