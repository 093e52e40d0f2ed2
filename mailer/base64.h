// Base64 as the mail carries it: the standard alphabet with "=" padding,
// and the wrapped form of the message bodies and attachments.
#pragma once

#include <string>
#include <string_view>

namespace mailer {

// The base64 text of bytes, on one line.
std::string base64_encode(std::string_view bytes);

// The encoded text cut into lines of 71 characters, "\r\n" after each full
// line; a last, shorter line has none.
std::string wrap_base64(std::string_view encoded);

}  // namespace mailer
