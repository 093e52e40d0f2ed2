// The run of one page.
#include "web/pagegen/generate.h"

#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/page.h"
#include "web/pagegen/page_arguments.h"
#include "web/pagegen/tag_table.h"
#include "web/pagegen/template_engine.h"

namespace pagegen {

namespace {

constexpr const char* kTrace = "/var/run/page_gen_test";

// The direct send request: "send-sms" and the job path, through the session
// check of the web side. The web server already checked the session of
// this request; its id is the one passed on.
void send_direct(Page& page, const std::vector<std::string>& params) {
  if (params.empty()) return;
  (void)page.servers->send_request("send-sms " + params[0], page.session.id);
}

}  // namespace

void trace_invocation(const std::vector<std::string>& argv) {
  std::string trace = "argc - " + std::to_string(argv.size()) + "\n";
  for (const std::string& a : argv) trace += a + " ";
  trace += "\n";
  write_file(kTrace, trace);
}

std::string generate_page(const std::string& path, const std::vector<std::string>& params,
                          Servers* servers) {
  SocketServers unit_servers;
  Page page;
  page.servers = servers ? servers : &unit_servers;
  page.unit = read_unit();
  page.session = read_session();
  bool traced = false;
  std::string arguments = build_argument_string(path, params, &traced);
  if (traced) {
    std::string trace = read_file(kTrace).value_or("");
    write_file(kTrace, trace + arguments + "\n");
  }
  if (is_sendmsg_path(path)) {
    send_direct(page, params);
    return page.out;
  }
  auto bytes = read_file(path);
  if (!bytes) return "Unable to open : " + html(path);
  PageRunner runner(page);
  std::string body;
  process_template(*bytes, page.unit.model, arguments, runner, body);
  return body;
}

}  // namespace pagegen
