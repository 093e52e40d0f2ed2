// The messages a simulated modem holds in its SIM store: 30 places with
// indexes from 1, each received message REC UNREAD until it is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace smsgw::modemsim {

// A received message. text holds the bytes as the modem keeps them; for a
// UCS-2 message (dcs 8) the hex digits of its code units.
struct Sms {
  std::string oa;    // originator
  std::string scts;  // "yy/mm/dd,hh:mm:ss+zz"
  std::string sca;   // service centre
  int dcs = 0;
  std::string text;
  bool read = false;
};

// Which messages AT+CMGL lists and AT+CMGD with a flag deletes.
enum class StatFilter { unread, read, all };

class SmsStore {
 public:
  static constexpr int kPlaces = 30;

  // The index the message got; nothing when the store is full.
  std::optional<int> store(Sms sms);
  Sms* find(int index);
  bool erase(int index);
  // AT+CMGD flags: 1 read, 2 read and sent, 3 read, sent and unsent, 4 all.
  // The store holds only received messages, so 1..3 delete the read ones.
  void erase_by_flag(int flag);
  // The indexes of the messages that pass the filter, in index order.
  std::vector<int> indexes(StatFilter filter) const;
  int count() const;

 private:
  std::vector<std::optional<Sms>> places_ = std::vector<std::optional<Sms>>(kPlaces);
};

}  // namespace smsgw::modemsim
