// The SIM store of a simulated modem.
#include "platform/modemsim/sms_store.h"

namespace smsgw::modemsim {

// Keeps messages in a fixed row of places, an empty optional being a free one. Outside indexes are
// the place plus one, and the lookups go through find(), which does the range check. A new message
// takes the lowest free place, so index order need not be order of arrival.
std::optional<int> SmsStore::store(Sms sms) {
  for (size_t i = 0; i < places_.size(); ++i)
    if (!places_[i]) {
      places_[i] = std::move(sms);
      return static_cast<int>(i) + 1;
    }
  return std::nullopt;
}

Sms* SmsStore::find(int index) {
  if (index < 1 || index > kPlaces || !places_[index - 1]) return nullptr;
  return &*places_[index - 1];
}

bool SmsStore::erase(int index) {
  if (!find(index)) return false;
  places_[index - 1].reset();
  return true;
}

void SmsStore::erase_by_flag(int flag) {
  for (auto& place : places_)
    if (place && (flag >= 4 || place->read)) place.reset();
}

std::vector<int> SmsStore::indexes(StatFilter filter) const {
  std::vector<int> out;
  for (size_t i = 0; i < places_.size(); ++i) {
    const auto& place = places_[i];
    if (!place) continue;
    // For unread, the left side of the inner comparison is false, so it matches places whose read
    // is false.
    if (filter == StatFilter::all || (filter == StatFilter::read) == place->read)
      out.push_back(static_cast<int>(i) + 1);
  }
  return out;
}

int SmsStore::count() const {
  int n = 0;
  for (const auto& place : places_) n += place ? 1 : 0;
  return n;
}

}  // namespace smsgw::modemsim
