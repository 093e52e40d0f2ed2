// The table of pages and the parameters each passes to its tags.
#include "web/pagegen/page_arguments.h"

#include <array>
#include <initializer_list>

namespace pagegen {

namespace {

// How many parameters a row takes: exactly n, at least n, or one or at
// least two (the groups page of one group).
enum class Count { exactly, at_least, one_or_two_plus };

struct PageRow {
  std::initializer_list<const char*> names;
  Count count;
  int n;      // parameters required by the count rule
  int used;   // parameters put into the string (for one_or_two_plus: up to 2)
  bool traced;
};

const std::array<PageRow, 17>& rows() {
  static const std::array<PageRow, 17> table = {{
      {{"/dhcpRange.html"}, Count::exactly, 2, 2, false},
      {{"/vpnIkeEdit.html", "/vpnManualEdit.html", "/proxyURLEdit.html"}, Count::exactly, 1, 1, false},
      {{"/smsPhone.html"}, Count::exactly, 3, 3, false},
      {{"/viewPhoneBook.html", "/viewPhone.html", "/viewPhAuthusrs.html"}, Count::exactly, 2, 2, true},
      {{"/viewDescription.html", "/smsEditno.html"}, Count::exactly, 1, 1, false},
      {{"/viewGrp.html"}, Count::one_or_two_plus, 1, 2, false},
      {{"/smsGroups.html", "/smsEditgrp.html"}, Count::exactly, 2, 2, false},
      {{"/smsUsers.html", "/smsIntlmsg.html"}, Count::exactly, 1, 1, false},
      {{"/netCellmodem.html", "/adminTools.html", "/statsLivelog.html", "/statsRecvlog.html",
        "/statsSendlog.html", "/statsSmsfaillog.html", "/lbdetails.html"},
       Count::at_least, 1, 1, false},
      {{"/smsInbox.html"}, Count::at_least, 2, 2, false},
      {{"/smsSent.html", "/trigPreconfsms.html", "/viewPreconfsms.html", "/trigSms.html",
        "/trigPreconfedit.html", "/trigAuthlist.html", "/viewAuthlist.html"},
       Count::exactly, 1, 1, false},
      {{"/statsAndLogsdhcpIPs.html"}, Count::exactly, 3, 3, false},
      {{"/trigTriggersedit.html"}, Count::exactly, 1, 1, false},
      {{"/trigSmsedit.html"}, Count::exactly, 1, 1, false},
      {{"/trigTriggers.html"}, Count::exactly, 1, 1, false},
      {{"/statsQuillon.html"}, Count::at_least, 1, 1, false},
      {{"/sendmsg"}, Count::exactly, -1, 0, false},
  }};
  return table;
}

std::string joined(const std::vector<std::string>& params, size_t count) {
  std::string out = " ";
  for (size_t i = 0; i < count && i < params.size(); ++i) out += params[i] + " ";
  return out;
}

}  // namespace

bool is_sendmsg_path(std::string_view path) { return path.find("/sendmsg") != std::string_view::npos; }

std::string build_argument_string(std::string_view path, const std::vector<std::string>& params,
                                  bool* traced) {
  if (traced) *traced = false;
  int given = static_cast<int>(params.size());
  for (const PageRow& row : rows()) {
    bool named = false;
    for (const char* name : row.names) named = named || path.find(name) != std::string_view::npos;
    if (!named) continue;
    // The first row naming the page decides, whether or not its count fits.
    switch (row.count) {
      case Count::exactly:
        if (given != row.n) return "";
        break;
      case Count::at_least:
        if (given < row.n) return "";
        break;
      case Count::one_or_two_plus:
        if (given < 1) return "";
        if (traced) *traced = row.traced;
        return joined(params, given == 1 ? 1 : 2);
    }
    if (traced) *traced = row.traced;
    return joined(params, static_cast<size_t>(row.used));
  }
  return "";
}

}  // namespace pagegen
