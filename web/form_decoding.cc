// Form body decoding and the single-valued fields.
#include "web/form_decoding.h"

#include <climits>

#include "common-quillon/link/text_fields.h"
#include "common-quillon/parsing.h"

namespace web {

namespace {

// Turns a raw form body into name and value pairs, and those into the typed fields the handler
// works with. decode_form splits the body and unescapes each piece; read_form_fields then picks
// the known names and ignores the rest. Errors are returned as text beside the result: decode_form
// stops at the first one with the pairs gathered so far, while read_form_fields carries on, so a
// later error replaces an earlier one. The error therefore has to be tested before the result is
// used.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (text.find(n) != std::string_view::npos) return true;
  return false;
}

// Stores a short text field, refusing one over its limit.
void store_short(std::string& field, const FormPair& pair, size_t limit, std::string& error) {
  if (pair.value.size() > limit) {
    error = "field " + pair.name + " is too long";
    return;
  }
  field = pair.value;
}

}  // namespace

// Digits only: a sign, a space or "12a" gives 0, the same as a missing length.
size_t parse_content_length(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  size_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + static_cast<size_t>(*p - '0');
    // Tested after each digit, so value cannot overflow however long the text is. The result is
    // one over the limit, which keeps "too long" distinct from a body of exactly the limit.
    if (value > kMaxBodyLength) return kMaxBodyLength + 1;
  }
  return value;
}

std::optional<std::string> unescape_form_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // A digit past the end counts as -1, so "100%" and "%4" are refused. "%41" gives 4 * 16 + 1
      // = 65, the letter A.
      int high = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

DecodedForm decode_form(std::string_view body) {
  DecodedForm form;
  if (body.find('\0') != std::string_view::npos) {
    form.error = "the form holds a NUL byte";
    return form;
  }
  while (!body.empty()) {
    // Split before unescaping, so that an escaped %26 stays inside its value.
    size_t end = body.find('&');
    std::string_view raw = body.substr(0, end);
    // A trailing '&' adds no pair, but "a=1&&b=2" gives three, the middle one empty, and it counts
    // towards the limit.
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    if (form.pairs.size() == kMaxFormPairs) {
      form.error = "the form has more than 75 fields";
      return form;
    }
    std::optional<std::string> pair = unescape_form_text(raw);
    if (!pair) {
      form.error = "the form holds a bad escape";
      return form;
    }
    // A %00 becomes a NUL only by unescaping, so the check on the raw body cannot catch it.
    if (pair->find('\0') != std::string::npos) {
      form.error = "the form holds a NUL byte";
      return form;
    }
    // Only the first '=' separates: "a=b=c" is the name a with the value "b=c".
    size_t eq = pair->find('=');
    if (eq == std::string::npos)
      form.pairs.push_back({*pair, ""});
    else
      form.pairs.push_back({pair->substr(0, eq), pair->substr(eq + 1)});
  }
  return form;
}

int form_number(std::string_view text) { return smsgw::link::leading_int(text); }

FormFields read_form_fields(const std::vector<FormPair>& pairs, std::string& error) {
  FormFields f;
  // Its length is still checked, so an overlong value sets the error.
  std::string ldipaddr;  // accepted, without effect
  for (const FormPair& p : pairs) {
    if (p.name == "userid") {
      f.userid = form_number(p.value);
    } else if (p.name == "ipAddress") {
      store_short(f.ip_address, p, kShortFieldMax, error);
    } else if (p.name == "httpPort") {
      store_short(f.http_port, p, kShortFieldMax, error);
    } else if (p.name == "ldipaddr") {
      store_short(ldipaddr, p, kShortFieldMax, error);
    } else if (p.name == "modem") {
      f.modem = form_number(p.value);
    } else if (p.name == "PriorityType") {
      f.priority = form_number(p.value);
    } else if (p.name == "userName") {
      store_short(f.user_name, p, kShortFieldMax, error);
    } else if (p.name == "password") {
      store_short(f.password, p, kShortFieldMax, error);
    } else if (p.name == "fileName") {
      store_short(f.target, p, kTargetMax, error);
      // Matched anywhere in the value, so a query after the page name does no harm. If both lists
      // match, loading wins.
      if (contains_any(p.value, {"save_restartLoading.html", "wizardsetupLoading.html",
                                 "adminFactoryLoading.html"}))
        f.loading = true;
      else if (contains_any(p.value, {"statsQuillon.html", "smsInbox.html", "statsLogtraces.html",
                                      "trigSmsedit.html", "smsSent.html", "lbdetails.html"}))
        f.early_redirect = true;
    }
  }
  return f;
}

}  // namespace web
