// The rows of the forward file that inboxd handed to the forwarder, kept in
// /var/run/inbox_forward_rows beside the file so that an inboxd started
// again still knows which rows the forwarder's confirmations ("sms_pushed
// FIRST COUNT", by record position) name. Pure text: one line per record,
// the row's rowid, or -1 for a record that is no row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inboxd {

inline constexpr const char* kHandedOverFile = "/var/run/inbox_forward_rows";

std::string build_handed_over(const std::vector<int64_t>& rowids);
// Nothing when a line is not a rowid (a number from -1 up) or the last
// line is cut short.
std::optional<std::vector<int64_t>> parse_handed_over(std::string_view text);

}  // namespace inboxd
