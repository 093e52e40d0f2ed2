// Reading the modem's answers: result codes, indications, listings and the
// fields of a received message.
#include "modemd/responses.h"

#include <cctype>
#include <cstdlib>

namespace modemd {
namespace {

// Turns raw modem output into values the dialogue can act on, by searching the text and without
// touching the port or any modem state. For received messages, unfinished_entry_length tells the
// reader whether to read on, cmt_entries cuts the chunk into entries, and parse_message_entry
// takes one entry apart with the quoted-field, time stamp and text line helpers below. Entries are
// views into the caller's buffer, which must outlive them.
bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// A leading decimal number (optionally signed) of text; nothing when text
// does not begin with a digit.
std::optional<int> leading_number(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Larger values count as no number, so the cast to int below cannot change the result.
    if (value > 1000000000) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

size_t skip_blanks(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

}  // namespace

// Returns 1 for sent, 2 for refused and 0 while the text decides nothing. ERROR is tested before
// "+CMGS:", so a reference followed by ERROR is a refusal, while a reference alone already counts
// as sent.
int classify_send_result(std::string_view text) {
  if (contains(text, "OK")) return 1;
  if (contains(text, "ERROR")) return 2;
  if (contains(text, "+CMGS:")) return 1;
  return 0;
}

SimIndications sim_indications(std::string_view text) {
  return {contains(text, "+WIND: 0"), contains(text, "+WIND: 1"), contains(text, "+WIND: 4")};
}

std::optional<int> signal_from_answer(std::string_view answer, std::string_view command) {
  size_t plus = command.find('+');
  if (plus == std::string_view::npos) return std::nullopt;
  // The part of the command from '+' on must appear in the answer: for "AT+CSQ", an answer of
  // "+CSQ: 17,0" gives 17. A bare echo of the command passes this test but has no colon and gives
  // nothing.
  if (!contains(answer, command.substr(plus))) return std::nullopt;
  size_t colon = answer.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return leading_number(answer.substr(skip_blanks(answer, colon + 1)));
}

std::optional<int> signal_from_csq_chunk(std::string_view chunk) {
  size_t at = chunk.find("CSQ:");
  if (at == std::string_view::npos) return std::nullopt;
  return leading_number(chunk.substr(skip_blanks(chunk, at + 4)));
}

std::vector<std::string_view> cmt_entries(std::string_view chunk) {
  std::vector<std::string_view> entries;
  size_t at = chunk.find("+CMT:");
  while (at != std::string_view::npos) {
    // Searching from at + 5 steps over the marker just found. Each entry runs up to the next
    // marker, the last one to the end of the chunk, and anything before the first marker is left
    // out.
    size_t next = chunk.find("+CMT:", at + 5);
    entries.push_back(chunk.substr(at, next == std::string_view::npos ? next : next - at));
    at = next;
  }
  return entries;
}

// Only the last entry can be incomplete, since a following marker bounds the earlier ones. It is
// whole once two CR LF have arrived, one ending the header and one ending the text; until then its
// length so far is returned, which read_unsolicited compares with kEntryArea.
size_t unfinished_entry_length(std::string_view chunk) {
  std::vector<std::string_view> entries = cmt_entries(chunk);
  if (entries.empty()) return 0;
  std::string_view last = entries.back();
  size_t header_end = last.find("\r\n");
  bool whole = header_end != std::string_view::npos &&
               last.find("\r\n", header_end + 2) != std::string_view::npos;
  return whole ? 0 : last.size();
}

std::vector<int> cmgl_indexes(std::string_view listing) {
  std::vector<int> indexes;
  for (size_t at = listing.find("+CMGL:"); at != std::string_view::npos;
       at = listing.find("+CMGL:", at + 6)) {
    std::string_view rest = listing.substr(skip_blanks(listing, at + 6));
    std::optional<int> index = leading_number(rest);
    if (!index || *index < 0) continue;
    // The index counts only when a comma follows its digits. A listing cut inside "+CMGL: 12," may
    // end in "+CMGL: 1", which would otherwise make the sweep read and delete message 1.
    size_t digits = rest.find_first_not_of("0123456789");
    if (digits == std::string_view::npos || rest[digits] != ',') continue;  // cut short
    indexes.push_back(*index);
  }
  return indexes;
}

// The index follows the first comma, so +CMTI: "SM",3 gives 3. Without a number there the result
// is -1, which readmsg turns down before sending a command.
int cmti_index(std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return -1;
  return leading_number(text.substr(skip_blanks(text, comma + 1))).value_or(-1);
}

namespace {

// A quoted field starting at or after pos: its content and the position
// after its closing quote.
struct Quoted {
  std::string_view content;
  size_t end = std::string_view::npos;
};

std::optional<Quoted> next_quoted(std::string_view text, size_t pos) {
  size_t open = text.find('"', pos);
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return Quoted{text.substr(open + 1, close - open - 1), close + 1};
}

// The first quoted field after the sender that looks like a time stamp;
// a name field ("", "1", "Bob") in between is passed over, and a missing
// one is tolerated.
std::optional<Quoted> time_stamp_after(std::string_view text, size_t pos) {
  for (int field = 0; field < 2; ++field) {
    std::optional<Quoted> q = next_quoted(text, pos);
    if (!q) return std::nullopt;
    if (contains(q->content, "/")) return q;
    pos = q->end;
  }
  return std::nullopt;
}

// "24/05/01,12:30:45+08" becomes date "24/05/01" and time "12:30:45", the zone being dropped. A
// stamp with neither comma nor blank goes whole into the date and leaves the time empty.
void split_time_stamp(std::string_view stamp, IncomingFields& fields) {
  size_t sep = stamp.find(',');
  if (sep == std::string_view::npos) sep = stamp.find(' ');
  fields.date = std::string(stamp.substr(0, sep));
  std::string time = sep == std::string_view::npos ? "" : std::string(stamp.substr(sep + 1));
  size_t zone = time.find('+');
  if (zone == std::string::npos) zone = time.find('-');
  if (zone != std::string::npos) time.resize(zone);
  fields.time = time;
}

int encoding_of_fields(std::string_view run) {
  if (run.size() <= 9) return 0;
  // Skipping nine characters keeps the digits of the leading fields from being taken for the
  // encoding: in ",145,4,0,8," the 4s are passed over and "8," remains, which gives 2.
  std::string_view from_dcs = run.substr(9);
  if (contains(from_dcs, "8")) return 2;
  if (contains(from_dcs, "4")) return 1;
  return 0;
}

// The text line: from the end of the header line to the next CR LF, or to
// the end of the entry when no line end follows it.
std::optional<std::string> text_line(std::string_view entry, size_t header_end) {
  size_t start = header_end + 1;
  // A line end may be CR LF or a single character. An empty text line still yields a message with
  // empty text; only an entry that stops at its header yields none.
  if (entry[header_end] == '\r' && start < entry.size() && entry[start] == '\n') ++start;
  if (start >= entry.size()) return std::nullopt;
  size_t end = entry.find("\r\n", start);
  if (end == std::string_view::npos) end = entry.size();
  return std::string(entry.substr(start, end - start));
}

}  // namespace

// Fields are filled in as the parse proceeds, so they may be set even when it stops early; callers
// must look at the verdict before using them.
ParsedEntry parse_message_entry(std::string_view entry, bool from_cmgr) {
  ParsedEntry out;
  std::string_view e = entry.substr(0, kEntryArea);
  // In a "+CMGR:" answer the status comes first, so the sender follows the first comma; in a
  // "+CMT:" line it follows the colon.
  size_t start = from_cmgr ? e.find(',') : e.find(':');
  if (start == std::string_view::npos) return out;
  start = skip_blanks(e, start + 1);
  if (start >= e.size() || e[start] != '"') return out;
  size_t sender_end = e.find('"', start + 1);
  if (sender_end == std::string_view::npos || sender_end == start + 1) return out;
  out.fields.sender = std::string(e.substr(start + 1, sender_end - start - 1));

  std::optional<Quoted> stamp = time_stamp_after(e, sender_end + 1);
  if (!stamp) return out;
  split_time_stamp(stamp->content, out.fields);

  std::string_view rest = e.substr(stamp->end);
  if (rest.empty() || rest[0] != ',') return out;
  size_t centre_open = rest.find('"');
  if (centre_open == std::string_view::npos) {
    // This verdict is kept apart from other failed parses because read_new_sms answers it by
    // resetting the modem.
    out.verdict = EntryVerdict::kNoCentre;
    return out;
  }
  out.fields.encoding = encoding_of_fields(rest.substr(0, centre_open));
  size_t centre_close = rest.find('"', centre_open + 1);
  if (centre_close == std::string_view::npos) return out;
  size_t type_end = rest.find(',', centre_close + 1);
  if (type_end == std::string_view::npos) return out;
  size_t length_end = rest.find_first_of("\r\n", type_end + 1);
  if (length_end == std::string_view::npos) return out;

  // length_end counts from the start of rest, so stamp->end is added to get back to a position in
  // e.
  std::optional<std::string> text = text_line(e, stamp->end + length_end);
  if (!text) return out;
  out.fields.text = std::move(*text);
  out.verdict = EntryVerdict::kMessage;
  return out;
}

}  // namespace modemd
