// Checks of the time settings: the time-zone offset ("+5:30"), the
// daylight-saving offset ("+60", at most 120) and the daylight-saving start
// and end times ("2:00"). One sign where a sign belongs, nothing after.
#pragma once

#include <string_view>

namespace confsh {

bool is_time_zone_offset(std::string_view w);
bool is_daylight_offset(std::string_view w);
bool is_clock_time(std::string_view w);

}  // namespace confsh
