// Trigger list files: framing, fields, lists and the four record layouts.
#include "common-quillon/link/trigger_file.h"

#include <charconv>

namespace smsgw::link {
namespace {

// Succeeds only when the number fills the whole text and fits an int. A leading "-" is accepted
// here, so callers that want digits only must check for themselves; out may already be changed
// when trailing characters cause the refusal.
bool read_int(std::string_view text, int& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string yes_no(bool yes) { return yes ? "YES" : "NO"; }

// Quotes at most the first 120 bytes of the offending text, which keeps the message short however
// long the record is.
template <class T>
Parsed<T> fail(const char* what, std::string_view text) {
  return Parsed<T>::fail(std::string(what) + ": \"" + std::string(text.substr(0, 120)) + "\"");
}

// Splits a record and insists on its exact field count, so the parsers can index the result
// without further checks. The fields are views into text and are valid only as long as its bytes
// are.
Parsed<std::vector<std::string_view>> fields_of(std::string_view text, size_t count,
                                                const char* list) {
  auto fields = split_record_fields(text);
  if (!fields) return fields;
  if (fields->size() != count)
    return Parsed<std::vector<std::string_view>>::fail(
        std::string(list) + " record with " + std::to_string(fields->size()) + " fields, not " +
        std::to_string(count) + ": \"" + std::string(text.substr(0, 120)) + "\"");
  return fields;
}

// Turns the views into owned strings, so that a parsed record can outlive the text it came from.
std::vector<std::string> copy_items(std::string_view field) {
  std::vector<std::string> out;
  for (std::string_view item : split_list_items(field)) out.emplace_back(item);
  return out;
}

}  // namespace

// Walks the bytes with at on the start of a length, then of its record. On a failure it returns
// the records found so far together with the error, so callers must look at error to know whether
// the list is complete.
TriggerRecords split_trigger_records(std::string_view bytes) {
  TriggerRecords out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t digits = 0;
    size_t length = 0;
    while (at + digits < bytes.size() && bytes[at + digits] >= '0' && bytes[at + digits] <= '9') {
      // A tenth digit is refused before it is added, so length stays at or below 999999999 and
      // cannot overflow. Leading zeros count as digits too.
      if (digits == 9) {
        out.error = "record length of more than nine digits at byte " + std::to_string(at);
        return out;
      }
      length = length * 10 + static_cast<size_t>(bytes[at + digits] - '0');
      ++digits;
    }
    if (digits == 0) {
      out.error = "no record length at byte " + std::to_string(at);
      return out;
    }
    // A length of 0 is a clean end, and whatever follows it is ignored.
    if (length == 0) return out;
    at += digits;
    // Comparing with the bytes left, rather than adding length to at, cannot wrap around; at never
    // exceeds the size here.
    if (length > bytes.size() - at) {
      out.error = "record of " + std::to_string(length) + " bytes runs past the end at byte " +
                  std::to_string(at);
      return out;
    }
    out.records.push_back(bytes.substr(at, length));
    at += length;
  }
  return out;
}

// The text must not begin with a digit, which would be read as part of the length: "7x" would be
// framed as "27x" and read as length 27. Record texts begin with "^|^", which rules this out. An
// empty text frames as "0", the end mark.
std::string frame_trigger_record(std::string_view record_text) {
  return std::to_string(record_text.size()) + std::string(record_text);
}

std::string build_trigger_file(const std::vector<std::string>& record_texts) {
  std::string out;
  for (const std::string& text : record_texts) out += frame_trigger_record(text);
  return out;
}

// The leading "^|^" is taken off first, so that each remaining separator closes one field. Thus
// "^|^^|^" holds one empty field, and "^|^" alone holds none.
Parsed<std::vector<std::string_view>> split_record_fields(std::string_view text) {
  using Fields = Parsed<std::vector<std::string_view>>;
  if (!text.starts_with(kFieldEnd)) return fail<std::vector<std::string_view>>(
      "record does not begin with ^|^", text);
  std::vector<std::string_view> fields;
  text.remove_prefix(kFieldEnd.size());
  while (!text.empty()) {
    size_t end = text.find(kFieldEnd);
    if (end == std::string_view::npos)
      return fail<std::vector<std::string_view>>("record's last field has no ^|^", text);
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end + kFieldEnd.size());
  }
  return Fields::ok(std::move(fields));
}

std::string join_record_fields(const std::vector<std::string_view>& fields) {
  std::string out(kFieldEnd);
  for (std::string_view f : fields) {
    out += f;
    out += kFieldEnd;
  }
  return out;
}

std::vector<std::string_view> split_list_items(std::string_view field) {
  std::vector<std::string_view> items;
  // The empty-list marker has to be caught before the loop, which would otherwise split
  // "[null]]|[" into one item, "[null]".
  if (field.empty() || field == kEmptyList || field == "[null]") return items;
  while (!field.empty()) {
    size_t end = field.find(kItemEnd);
    // A last item without its "]|[" is still kept: "a]|[b" gives "a" and "b".
    if (end == std::string_view::npos) {
      items.push_back(field);
      break;
    }
    items.push_back(field.substr(0, end));
    field.remove_prefix(end + kItemEnd.size());
  }
  return items;
}

std::string join_list_items(const std::vector<std::string>& items) {
  if (items.empty()) return std::string(kEmptyList);
  std::string out;
  for (const std::string& item : items) {
    out += item;
    out += kItemEnd;
  }
  return out;
}

bool fits_field(std::string_view text) {
  // A text ending in "^|" is refused because the separator after it would match too early: "ab^|"
  // becomes "ab^|^|^", which is cut after "ab" and leaves a stray "|^".
  return text.find(kFieldEnd) == std::string_view::npos && !text.ends_with("^|");
}

bool fits_item(std::string_view text) {
  // An item "[null]" standing alone would be written exactly like the empty list and be lost on
  // reading.
  return fits_field(text) && text.find(kItemEnd) == std::string_view::npos &&
         !text.ends_with("]|") && text != "[null]";
}

std::string build_encoding_field(int encoding) { return "enc=" + std::to_string(encoding); }

Parsed<int> parse_encoding_field(std::string_view field) {
  int n = 0;
  // The digit check refuses "enc=-1", which read_int would accept; read_int in turn refuses a
  // number too large for an int.
  if (!field.starts_with("enc=") || field.size() == 4 ||
      field.find_first_not_of("0123456789", 4) != std::string_view::npos ||
      !read_int(field.substr(4), n))
    return fail<int>("not an encoding field", field);
  return Parsed<int>::ok(n);
}

int parse_priority_field(std::string_view field) {
  int p = 0;
  // The whole "&&" chain is the condition of the "?:", so p counts only once it has been read and
  // lies in 1 to 3. "3" gives 3, while "7", "" and "2x" give 2.
  return read_int(field, p) && p >= 1 && p <= 3 ? p : 2;
}

std::string build_broadcast_trigger(const BroadcastTrigger& t) {
  // Contacts are flattened to name, number, name, number, because the field is a single list; the
  // parser pairs the items up again by position.
  std::vector<std::string> contacts;
  for (const ContactRef& c : t.contacts) {
    contacts.push_back(c.name);
    contacts.push_back(c.number);
  }
  // These strings are named locals because join_record_fields takes views, which must stay valid
  // until the record is joined.
  std::string enc = build_encoding_field(t.encoding), priority = std::to_string(t.priority),
              groups = join_list_items(t.groups), pairs = join_list_items(contacts),
              yes = yes_no(t.contacts_only);
  return join_record_fields({enc, priority, t.keyword, t.message, groups, yes, pairs});
}

Parsed<BroadcastTrigger> parse_broadcast_trigger(std::string_view text) {
  auto f = fields_of(text, 7, "broadcast trigger");
  if (!f) return Parsed<BroadcastTrigger>::fail(f.error());
  auto enc = parse_encoding_field((*f)[0]);
  if (!enc) return Parsed<BroadcastTrigger>::fail(enc.error());
  BroadcastTrigger t;
  t.encoding = *enc;
  t.priority = parse_priority_field((*f)[1]);
  t.keyword.assign((*f)[2]);
  t.message.assign((*f)[3]);
  t.groups = copy_items((*f)[4]);
  t.contacts_only = (*f)[5] == "YES";
  auto pairs = split_list_items((*f)[6]);
  // An odd count leaves a name without its number. Refusing it here also keeps pairs[i + 1] below
  // within bounds.
  if (pairs.size() % 2 != 0)
    return fail<BroadcastTrigger>("broadcast trigger's contact list is not pairs", (*f)[6]);
  for (size_t i = 0; i < pairs.size(); i += 2)
    t.contacts.push_back({std::string(pairs[i]), std::string(pairs[i + 1])});
  return Parsed<BroadcastTrigger>::ok(std::move(t));
}

std::string build_action_trigger(const ActionTrigger& t) {
  std::string enc = build_encoding_field(t.encoding), yes = yes_no(t.authenticated_only);
  return join_record_fields({enc, t.keyword, t.action, yes});
}

Parsed<ActionTrigger> parse_action_trigger(std::string_view text) {
  auto f = fields_of(text, 4, "action trigger");
  if (!f) return Parsed<ActionTrigger>::fail(f.error());
  auto enc = parse_encoding_field((*f)[0]);
  if (!enc) return Parsed<ActionTrigger>::fail(enc.error());
  // The action name is copied as it stands and is not compared with kActionNames.
  return Parsed<ActionTrigger>::ok(
      ActionTrigger{*enc, std::string((*f)[1]), std::string((*f)[2]), (*f)[3] == "YES"});
}

std::string build_preconfigured_message(const PreconfiguredMessage& m) {
  std::string enc = build_encoding_field(m.encoding), groups = join_list_items(m.groups);
  return join_record_fields({enc, m.message, groups});
}

Parsed<PreconfiguredMessage> parse_preconfigured_message(std::string_view text) {
  auto f = fields_of(text, 3, "preconfigured message");
  if (!f) return Parsed<PreconfiguredMessage>::fail(f.error());
  auto enc = parse_encoding_field((*f)[0]);
  if (!enc) return Parsed<PreconfiguredMessage>::fail(enc.error());
  return Parsed<PreconfiguredMessage>::ok(
      PreconfiguredMessage{*enc, std::string((*f)[1]), copy_items((*f)[2])});
}

std::string build_authenticated_sender(const AuthenticatedSender& s) {
  // This record has no "enc=" field, and both views point straight into s.
  return join_record_fields({s.name, s.number});
}

Parsed<AuthenticatedSender> parse_authenticated_sender(std::string_view text) {
  auto f = fields_of(text, 2, "authenticated sender");
  if (!f) return Parsed<AuthenticatedSender>::fail(f.error());
  return Parsed<AuthenticatedSender>::ok(
      AuthenticatedSender{std::string((*f)[0]), std::string((*f)[1])});
}

}  // namespace smsgw::link
