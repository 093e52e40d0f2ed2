// Writing the load balancer's traffic entries and debug lines.
#include "spreadd/lb_log.h"

#include "common-quillon/syslog_sink.h"
#include "common-quillon/time_scale.h"

namespace spreadd {
namespace {
// Formats the balancer's traffic and debug text and hands it to the system log. The heading
// functions name the direction or the failure, lblog_entries cuts the text into pieces under that
// heading, and lblog writes them in order.
constexpr const char* kProduct = "Tessaline iRelay";
}

std::string request_heading(std::string_view address) {
  return std::string(kProduct) + " to Slave(" + std::string(address) + ")";
}

std::string reply_heading(std::string_view address) {
  return "Slave(" + std::string(address) + ") to " + kProduct;
}

std::string error_heading(std::string_view address) {
  return "ERROR(" + std::string(address) + ")";
}

std::vector<std::string> lblog_entries(std::string_view heading, std::string_view text) {
  std::vector<std::string> entries;
  // The body runs once even for an empty text, which still gets an entry. 2000 characters give
  // pieces of 900, 900 and 200.
  do {
    std::string entry = "lblog: ";
    entry.append(heading).append(": \n").append(text.substr(0, kLogPieceLength));
    entries.push_back(std::move(entry));
    // remove_prefix must not exceed the view's length, hence the minimum for the last piece.
    text.remove_prefix(std::min(text.size(), kLogPieceLength));
  } while (!text.empty());
  return entries;
}

void lblog(std::string_view heading, std::string_view text) {
  auto entries = lblog_entries(heading, text);
  for (const auto& entry : entries) {
    smsgw::log_write(LOG_INFO, entry);
    if (entries.size() > 1) (void)smsgw::scaled_sleep(smsgw::seconds(1));
  }
}

void lb_debug(std::string_view text) {
  std::string line = "debug: ";
  line.append(text);
  smsgw::log_write(LOG_DEBUG, line);
}

}  // namespace spreadd
