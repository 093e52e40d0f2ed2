// The answer shapes of the simulated modems. Each profile follows a family
// of real modems: where they put the empty alpha field of a message
// header, how they write the time zone, whether "+CPIN: READY" ends with
// OK, how the text prompt looks, and whether unsolicited lines turn up
// inside answers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace smsgw::modemsim {

enum class AlphaField {
  empty,   // "+4917...",,"26/12/20,..."
  quoted,  // "+4917...","","26/12/20,..."
  absent,  // "+4917...","26/12/20,..."
};

struct Profile {
  std::string name;
  AlphaField alpha = AlphaField::empty;
  std::string zone;           // appended to generated time stamps
  bool cpin_ok = true;        // "+CPIN: READY" followed by OK
  std::string prompt;         // answer to AT+CMGS
  std::string urc_inside;     // line put into every answer with information
  bool rack_events = false;   // +WIND: 13 (SIM holder closed) before +WIND: 0 / 1
  std::string manufacturer, model, revision, imei;
  std::string sca;            // service centre of incoming messages
  std::chrono::milliseconds boot_time{1000};
  std::chrono::milliseconds sim_ready_time{500};  // +WIND: 1 to +WIND: 4
};

// The profile of that name; nothing for an unknown name.
const Profile* find_profile(std::string_view name);
const Profile& default_profile();
// "default, simcom, quirky", for messages.
std::string profile_names();

}  // namespace smsgw::modemsim
