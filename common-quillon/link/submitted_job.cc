// Reading and writing the submitted job file.
#include "common-quillon/link/submitted_job.h"

#include "common-quillon/link/text_fields.h"

namespace smsgw::link {
namespace {

// The order matters: the parser and the builder pair entry i with entry i of their own lists
// array, numbers, names, groups.
constexpr std::string_view kTags[] = {"NUMBER:", "NAME:", "GROUP:"};

bool take_until_separator(std::string_view& rest, std::string_view& field) {
  return take_field(rest, kJobFieldSeparator, field);
}

// A whole decimal number after any leading blanks.
template <class Int>
bool decimal(std::string_view text, Int& out) {
  while (!text.empty() && (text.front() == ' ')) text.remove_prefix(1);
  return whole_number(text, out);
}

// "TAG" n ":" list, the list cut at its declared length; rest moves past
// the field and its separator (none after the last field).
bool take_list(std::string_view& rest, std::string_view tag, std::string& list,
               std::string& error) {
  if (!rest.starts_with(tag)) {
    error = "expected the tag " + std::string(tag);
    return false;
  }
  rest.remove_prefix(tag.size());
  size_t colon = rest.find(':');
  long long length = 0;
  // The colon is tested first, so decimal sees just the text between the tag and the colon. A
  // negative length is refused before the cast to size_t below would turn it into a huge one.
  if (colon == std::string_view::npos || !decimal(rest.substr(0, colon), length) || length < 0) {
    error = "bad list length after " + std::string(tag);
    return false;
  }
  rest.remove_prefix(colon + 1);
  // The list's room ends at the next separator, or at the end of the file for the last list. In
  // "NUMBER:5:12^|^)|(NAME:" the field is "12^|^", exactly the 5 bytes declared.
  size_t end = rest.find(kJobFieldSeparator);
  std::string_view field = rest.substr(0, end);
  if (static_cast<size_t>(length) > field.size()) {
    error = "list after " + std::string(tag) + " shorter than its length";
    return false;
  }
  list.assign(field.substr(0, length));
  // With no separator left, rest becomes empty, so a further take_list fails on its missing tag.
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kJobFieldSeparator.size());
  return true;
}

}  // namespace

Parsed<SubmittedJob> parse_submitted_job(std::string_view text) {
  using R = Parsed<SubmittedJob>;
  SubmittedJob job;
  std::string_view rest = text, user, encoding, length;
  // Just these three fields are cut at separators. The message is taken by its length, so it may
  // contain ")|(" itself.
  if (!take_until_separator(rest, user) || !take_until_separator(rest, encoding) ||
      !take_until_separator(rest, length))
    return R::fail("job file ends before the message");
  long long message_length = 0;
  if (!decimal(encoding, job.encoding)) return R::fail("bad encoding");
  if (!decimal(length, message_length) || message_length < 0)
    return R::fail("bad message length");
  // The size comparison must come before substr, which throws when its start lies beyond the end.
  // It also demands room for the separator that leads to the lists.
  if (static_cast<size_t>(message_length) + kJobFieldSeparator.size() > rest.size() ||
      rest.substr(message_length, kJobFieldSeparator.size()) != kJobFieldSeparator)
    return R::fail("message shorter than its length or not followed by the lists");
  job.user.assign(user.substr(0, kConvertedUserWidth));
  job.message.assign(rest.substr(0, message_length));
  rest.remove_prefix(message_length + kJobFieldSeparator.size());
  std::string* lists[] = {&job.numbers, &job.names, &job.groups};
  std::string error;
  // Each call moves rest on to the next tag, so the lists must be read in this order, and the
  // first failure ends the parse. Text after a separator behind the third list is not looked at.
  for (int i = 0; i < 3; ++i)
    if (!take_list(rest, kTags[i], *lists[i], error)) return R::fail(error);
  return R::ok(std::move(job));
}

// Lengths are taken from the strings in bytes, so they match what the parser counts. The user name
// is written in full here; the parser is what cuts it to 50 bytes.
std::string build_submitted_job(const SubmittedJob& job) {
  std::string out = job.user;
  out.append(kJobFieldSeparator).append(std::to_string(job.encoding));
  out.append(kJobFieldSeparator).append(std::to_string(job.message.size()));
  out.append(kJobFieldSeparator).append(job.message);
  const std::string* lists[] = {&job.numbers, &job.names, &job.groups};
  for (int i = 0; i < 3; ++i) {
    out.append(kJobFieldSeparator).append(kTags[i]);
    out.append(std::to_string(lists[i]->size())).append(":").append(*lists[i]);
  }
  return out;
}

}  // namespace smsgw::link
