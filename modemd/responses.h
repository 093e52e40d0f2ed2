// What the modem's answers mean: pure functions over the bytes read from the
// serial port. They classify a send result, pick out the SIM indications,
// the signal value, the "+CMT:" entries and the indexes of stored messages,
// and parse one received message into its fields. Nothing here touches the
// port or the driver's state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemd {

// 1 when the text holds "OK", else 2 for "ERROR", else 1 for "+CMGS:",
// else 0.
int classify_send_result(std::string_view text);

// The "+WIND:" indications a chunk carries; they are applied in the order
// 0, 1, 4, each tested on the whole text.
struct SimIndications {
  bool no_sim = false;    // "+WIND: 0"
  bool inactive = false;  // "+WIND: 1"
  bool ready = false;     // "+WIND: 4"
};
SimIndications sim_indications(std::string_view text);

// The signal value of an answer to the signal command: found when the
// answer holds the command's text from its "+" on; the first number read
// with "%d,%s" from the second character after the first ":". Nothing when
// the command has no "+" or the answer does not match.
std::optional<int> signal_from_answer(std::string_view answer, std::string_view command);

// The first number after "CSQ:" and one blank, as an unsolicited chunk
// carries it ("%d,%s").
std::optional<int> signal_from_csq_chunk(std::string_view chunk);

// The entries of a chunk: each runs from one "+CMT:" to the next or to the
// end of the chunk.
std::vector<std::string_view> cmt_entries(std::string_view chunk);

// The length of the chunk's last "+CMT:" entry when it lacks its header line
// end or the line end after its text (the rest is still on its way); 0 when
// the chunk holds no entry or its last one is whole.
size_t unfinished_entry_length(std::string_view chunk);

// The stored-message indexes of a "+CMGL:" listing, in order: the number
// from two characters after each ":" to the next ",".
std::vector<int> cmgl_indexes(std::string_view listing);

// The index after the first "," of a "+CMTI:" announcement; -1 when none.
int cmti_index(std::string_view text);

// One message as the driver hands it on, before any conversion of the text.
struct IncomingFields {
  std::string sender;
  std::string date;  // yy/mm/dd as the modem gives it
  std::string time;  // hh:mm:ss, zone dropped
  int encoding = 0;  // 0 7-bit, 1 8-bit, 2 UCS-2 (hex)
  std::string text;  // raw bytes from the serial line
};

enum class EntryVerdict {
  kMessage,   // the fields are complete
  kDrop,      // fields missing: nothing is handed on
  kNoCentre,  // no service-centre address: the modem is reset
};

struct ParsedEntry {
  EntryVerdict verdict = EntryVerdict::kDrop;
  IncomingFields fields;
};

// Largest entry parsed; longer entries are cut to it and parsed as far as
// they go.
inline constexpr size_t kEntryArea = 599;

// Parses a "+CMT:" entry (from_cmgr false) or a "+CMGR:" answer (from_cmgr
// true, the sender follows the status field). A text without a line end
// after it runs to the end of the entry.
ParsedEntry parse_message_entry(std::string_view entry, bool from_cmgr);

}  // namespace modemd
