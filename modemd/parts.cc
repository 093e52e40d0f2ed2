// Splitting long texts into numbered parts.
#include "modemd/parts.h"

#include <cstdio>

namespace modemd {
namespace {

// Works out how many messages a text needs and builds each of them. plan_parts fixes piece size
// and part count first; build_part then cuts piece k by that plan and puts part_header in front. A
// piece plus its widest header just fills one message, as in 152 + 8 = 160.
struct Limits {
  size_t single;  // longest text sent as one message
  int piece;      // piece per part with one-digit numbers
  int wide_piece; // piece per part with two-digit numbers
};

Limits limits_of(int encoding) {
  switch (encoding) {
    case 1: return {140, 134, 132};
    // Both piece sizes are multiples of four hex digits, so a cut never falls inside a 16-bit
    // unit.
    case 2: return {280, 256, 248};
    default: return {160, 154, 152};
  }
}

int parts_for(size_t length, int piece) {
  return static_cast<int>((length + piece - 1) / piece);
}

std::string ucs2_digits(int value) {
  std::string out;
  for (char c : std::to_string(value)) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

}  // namespace

PartPlan plan_parts(int encoding, size_t length) {
  Limits lim = limits_of(encoding);
  PartPlan plan;
  if (length <= lim.single) {
    plan.part_size = static_cast<int>(lim.single);
    return plan;
  }
  plan.spanned = true;
  plan.part_size = lim.piece;
  plan.parts = parts_for(length, lim.piece);
  // 1387 characters make 10 parts of 154, so the count is redone with 152; the smaller piece
  // cannot bring it back below 10.
  if (plan.parts >= 10) {
    plan.part_size = lim.wide_piece;
    plan.parts = parts_for(length, lim.wide_piece);
  }
  if (plan.parts > kMaxParts) plan.parts = 0;
  return plan;
}

std::string part_header(int encoding, int k, int n) {
  if (encoding == 2) return "0028" + ucs2_digits(k) + "006F0066" + ucs2_digits(n) + "0029";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%d%s%d%c", '(', k, "of", n, ')');
  return buf;
}

std::string build_part(std::string_view text, int encoding, const PartPlan& plan, int k) {
  if (!plan.spanned) return std::string(text);
  size_t start = static_cast<size_t>(k - 1) * plan.part_size;
  std::string part = part_header(encoding, k, plan.parts);
  if (start < text.size()) part.append(text.substr(start, plan.part_size));
  return part;
}

}  // namespace modemd
