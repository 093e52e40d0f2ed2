// The profiles: the default one and two families with their quirks.
#include "platform/modemsim/profiles.h"

#include <array>

namespace smsgw::modemsim {

namespace {

// Builds a fixed table of modem profiles and looks entries up by name. The other profiles start as
// copies of the standard one and change only what differs, so a new value set there before the
// copies reaches them too. The table is built on first use and then shared read-only by the
// lookups.
std::array<Profile, 3> make_profiles() {
  Profile standard;
  standard.name = "default";
  standard.alpha = AlphaField::empty;
  standard.zone = "+04";
  standard.cpin_ok = true;
  standard.prompt = "\r\n> ";
  standard.manufacturer = " QUILLON MODEM";
  standard.model = " MULTIBAND  900E  1800 ";
  standard.revision = "651a09gg.Q2406B 1266500 070605 17:04";
  standard.imei = "351234567890123";
  standard.sca = "+491710760000";

  Profile simcom = standard;
  simcom.name = "simcom";
  simcom.alpha = AlphaField::quoted;
  simcom.zone = "-16";
  simcom.prompt = "> ";
  simcom.manufacturer = "SIMCOM_Ltd";
  simcom.model = "SIMCOM_SIM800L";
  simcom.revision = "Revision:1418B04SIM800L24";

  Profile quirky = standard;
  quirky.name = "quirky";
  quirky.alpha = AlphaField::absent;
  quirky.zone = "+80";
  quirky.cpin_ok = false;
  quirky.urc_inside = "+CREG: 1";
  quirky.rack_events = true;
  return {standard, simcom, quirky};
}

const std::array<Profile, 3>& profiles() {
  // Being static, the table lives until the program ends, so pointers and references handed out
  // stay valid and callers need not copy or free them.
  static const std::array<Profile, 3> all = make_profiles();
  return all;
}

}  // namespace

const Profile* find_profile(std::string_view name) {
  // The match is exact, including case.
  for (const auto& p : profiles())
    if (p.name == name) return &p;
  return nullptr;
}

// Relies on make_profiles() returning the standard profile first.
const Profile& default_profile() { return profiles()[0]; }

std::string profile_names() {
  std::string names;
  for (const auto& p : profiles()) names += (names.empty() ? "" : ", ") + p.name;
  return names;
}

}  // namespace smsgw::modemsim
