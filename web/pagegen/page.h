// The state of one page run that every tag works on: the unit, the session,
// the servers, and the output the tags append to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/pagegen/servers.h"
#include "web/pagegen/unit.h"

namespace pagegen {

using Args = std::vector<std::string>;

struct Page {
  Unit unit;
  Session session;
  Servers* servers = nullptr;
  std::string out;
  // Set by a tag after which the page must not go on (the access check).
  bool ended = false;

  Page& operator<<(std::string_view text) {
    out.append(text);
    return *this;
  }
  Page& operator<<(long number) {
    out.append(std::to_string(number));
    return *this;
  }
};

// Argument i (0-based) of a tag, "" when missing.
inline std::string_view arg(const Args& a, size_t i) {
  return i < a.size() ? std::string_view(a[i]) : std::string_view();
}

}  // namespace pagegen
