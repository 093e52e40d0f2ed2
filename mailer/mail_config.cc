// Reading the mail server, recipient and sender settings.
#include "mailer/mail_config.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "cm/cli_common_api.h"
#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"
#include "mailer/line_pieces.h"

namespace mailer {
namespace {

// Gathers what a delivery needs from three small text files. The parse functions turn text into
// values, and load_mail_settings() reads the files, calls them and fills the gaps: "localhost" for
// the host, the login name at the unit's name for the sender. The port has no such fallback, so a
// caller has to test it before connecting.
constexpr const char* smtp_conf_path = "/var/config/admin_email.conf";
constexpr const char* recipients_path = "/var/config/admin_emailid";
constexpr const char* sender_path = "/var/config/admin_from_emailid";

}  // namespace

SmtpConf parse_smtp_conf(std::string_view file_text) {
  SmtpConf conf;
  struct Key {
    std::string_view name;
    std::optional<std::string>* field;
  } keys[] = {{"host=", &conf.host},
              {"port=", &conf.port},
              {"username=", &conf.username},
              {"password=", &conf.password}};
  for (std::string_view line : line_pieces(file_text, 127)) {
    if (line.find('=') == std::string_view::npos || line.find('#') != std::string_view::npos)
      continue;
    for (auto& key : keys) {
      // A key that was set to an empty value is set all the same: after "host=" a later "host=mx"
      // is ignored.
      if (!line.starts_with(key.name) || *key.field) continue;
      std::string_view value = line.substr(key.name.size());
      // Only leading blanks go; trailing ones stay in the value, so "port=25 " later fails in
      // parse_port().
      size_t start = value.find_first_not_of(" \t");
      *key.field = std::string(start == std::string_view::npos ? "" : value.substr(start));
    }
  }
  return conf;
}

std::vector<std::string> parse_recipients(std::string_view file_text) {
  std::vector<std::string_view> lines = line_pieces(file_text, 99);
  // Pieces are counted here, not lines: a line of 150 characters uses up two of the three places.
  if (lines.size() > 3) lines.resize(3);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += ',';
    joined += lines[i];
  }
  std::vector<std::string> recipients;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find(',', start);
    if (end == std::string::npos) end = joined.size();
    // Two commas in a row or one at the end give an empty item, which is dropped: "a@x,,b@x,"
    // yields two recipients.
    if (end > start) recipients.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return recipients;
}

std::optional<std::string> parse_sender(std::string_view file_text) {
  std::vector<std::string_view> lines = line_pieces(file_text, 254);
  if (lines.empty() || lines[0].empty()) return std::nullopt;
  return std::string(lines[0]);
}

std::optional<unsigned short> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "587x", "+25" and "" give nothing, and "70000" parses but
  // is out of range.
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<unsigned short>(value);
}

std::string unit_host_name() {
  char name[256] = "";
  // The last byte is kept out of the call and stays zero, so the name is terminated even if the
  // system cuts it short.
  if (::gethostname(name, sizeof name - 1) != 0 || !*name) return "localhost";
  return name;
}

MailSettings load_mail_settings() {
  MailSettings settings;
  SmtpConf conf = parse_smtp_conf(smsgw::read_file(smtp_conf_path).value_or(""));
  settings.host = conf.host && !conf.host->empty() ? *conf.host : "localhost";
  if (conf.port) settings.port = parse_port(*conf.port);

  // A sender file whose first line is blank is treated like a missing one.
  if (auto sender = smsgw::read_file(sender_path); sender && parse_sender(*sender)) {
    settings.sender = *parse_sender(*sender);
  } else {
    const char* login = ::getlogin();
    // getlogin() gives null for a process without a login terminal, such as one started by a
    // daemon; the user id then supplies the name.
    if (!login) {
      const passwd* pw = ::getpwuid(::getuid());
      login = pw ? pw->pw_name : "root";
    }
    settings.sender = std::string(login) + "@" + unit_host_name();
  }

  std::string auth;
  if (cli_read_key_value(smtp_conf_path, "auth", auth) && auth == "enable") {
    settings.password = conf.password.value_or("");
    // The sender must be settled before this point, because it stands in for a missing user name.
    settings.user = conf.username && !conf.username->empty() ? *conf.username : settings.sender;
  }

  if (auto list = smsgw::read_file(recipients_path))
    settings.recipients = parse_recipients(*list);
  else
    settings.recipients_file_missing = true;
  return settings;
}

}  // namespace mailer
