// Message texts as the pages show them. Stored texts carry the code of the
// form they were typed in: code 2 texts (groups of four hex digits) are
// shown as the hex values joined by ";", code 3 as the decimal values
// joined by ";", codes 4 to 6 as one character reference per group; any
// other code as stored. The result is HTML, safe to print as element text.
#pragma once

#include <string>
#include <string_view>

namespace pagegen {

// A stored trigger or preconfigured text of encoding `code`.
std::string display_stored_text(std::string_view text, int code);

// An inbox or outbox text: code 2 (UCS-2 as hex digits) as character
// references, anything else as stored.
std::string display_store_text(std::string_view text, int code);

}  // namespace pagegen
