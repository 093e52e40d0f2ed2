// How a text is cut into numbered parts when it is longer than one message
// of its encoding, and the "(kofn)" header that opens each part.
//
//   encoding | one message up to | piece per part      | header
//   ---------+-------------------+---------------------+-------------------------
//   0 7-bit  | 160 characters    | 154                 | "(1of2)"
//   1 8-bit  | 140 characters    | 134                 | "(1of2)"
//   2 UCS-2  | 280 hex digits    | 256 (64 characters) | the same six characters
//            |                   |                     | as UCS-2 hex
//
// Texts of 10 to 99 parts carry two-digit numbers, so their pieces are
// shortened by the two extra characters of the widest header ("(10of12)")
// and every part still fits one message; in UCS-2 each digit of k and n is
// written as its own four hex digits. Texts that would need more than 99
// parts are refused (a plan of 0 parts).
#pragma once

#include <string>
#include <string_view>

namespace modemd {

inline constexpr int kMaxParts = 99;

struct PartPlan {
  bool spanned = false;  // sent as numbered parts
  int part_size = 0;     // characters (hex digits for UCS-2) of text per part
  int parts = 1;         // n; 0 when the text is too long to send
};

// The plan for a text of length bytes at the encoding (0, 1 or 2; other
// values are treated as 0).
PartPlan plan_parts(int encoding, size_t length);

// "(kofn)", or its UCS-2 hex form for encoding 2.
std::string part_header(int encoding, int k, int n);

// Part k (from 1) of the text under the plan: the header followed by the
// k-th piece; the whole text for an unsplit plan.
std::string build_part(std::string_view text, int encoding, const PartPlan& plan, int k);

}  // namespace modemd
