// The multi-unit rig: namespaces, roots and addresses of each unit, and the
// boot of a whole unit in them.
#include "tests/support/units.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common-quillon/password_hash.h"
#include "common-quillon/unique_fd.h"
#include "platform/modemsim/modemsim_client.h"

namespace smsgw::test {
namespace {

// Reads a /proc namespace link, whose text names the namespace by kind and inode, so two processes
// share a namespace exactly when the texts are equal. readlink adds no terminator, hence the
// length taken from n; a process that is gone gives an empty string.
std::string ns_link(const std::string& path) {
  char buf[256];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("units: " + what);
}

// Runs a command of the test's own namespace to its end; true on exit 0.
bool run_here(Scenario& s, const std::string& program, const std::vector<std::string>& args) {
  return s.run(program, args) == 0;
}

// Ports 81 and 2040 are fixed here; http_send, lb_conf_for and the last wait of boot write 81 out
// themselves, so a change must reach all of them.
std::string api_conf() {
  return "unicode-status=disable\nextendedAscii-status=disable\nunicode-asdefault=disable\n"
         "extascii-asdefault=disable\nspanned-sms=3\ntcp-status=enable\ntcp-port=2040\n"
         "api-status=enable\napi-port=81\nboa-status=done\n";
}

}  // namespace

std::string unit_exec_path() { return build_dir() + "/tests/unit_exec"; }

std::string lb_conf_for(const std::vector<Unit*>& slaves, const std::string& password) {
  std::string conf = "master enable\n";
  for (size_t k = 0; k < 4; ++k)
    conf += "slave" + std::to_string(k + 1) +
            (k < slaves.size() ? " enable ops " + password + " " + slaves[k]->address() + " 81\n"
                               : " disable none none 0.0.0.0 2040\n");
  return conf;
}

// Both to and text go into the request line unchanged, so the caller passes them already
// URL-encoded. "Connection: close" asks the server to end the connection, which lets tcp_exchange
// return without using up its timeout.
uint32_t http_send(const Unit& unit, const std::string& to, const std::string& text,
                   std::string* reply) {
  std::string request = "GET /send?user=ops&password=secret&to=" + to + "&text=" + text +
                        " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n\r\n";
  *reply = tcp_exchange(unit.address(), 81, request).value_or("<no connection>");
  // The match includes the blank line that ends the headers, so only a body starting with "OK "
  // counts. It is 7 characters long, so "\r\n\r\nOK 42" leaves "42..." for stoul, which stops at
  // the first non-digit and throws if there is no digit at all.
  size_t ok = reply->find("\r\n\r\nOK ");
  return ok == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(reply->substr(ok + 7)));
}

bool wait_for_balancer_passes(Scenario& s, const Unit& master) {
  return s.wait_until([&] {
    std::string log = master.read_file("/var/log/messages").value_or("");
    size_t first = log.find("imaster_ld");
    return first != std::string::npos && log.find("imaster_ld", first + 1) != std::string::npos;
  });
}

bool tcp_accepts(const std::string& address, uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (!fd || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return false;
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// Gives nothing when connecting or sending fails; an empty string means that the bytes went out
// but no reply came.
std::optional<std::string> tcp_exchange(const std::string& address, uint16_t port,
                                        std::string_view bytes, Millis timeout) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (!fd || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return std::nullopt;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::nullopt;
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  // One deadline covers the whole reply, so a peer that trickles bytes cannot extend it. It starts
  // after the sending, which it does not limit.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait forever, so the loop ends before passing one on.
    if (left.count() <= 0) break;
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  return reply;
}

// --- Unit -------------------------------------------------------------------

Unit::Unit(Scenario& s, int number, std::string root, pid_t holder)
    : s_(s), number_(number), root_(std::move(root)), holder_(holder) {
  // The holder unshared its PID namespace, which moves only its children, so its own ns/pid still
  // names the test's; pid_for_children names the unit's.
  pid_ns_ = ns_link("/proc/" + std::to_string(holder) + "/ns/pid_for_children");
}

std::string Unit::address() const { return kUnitSubnet + std::to_string(number_); }

std::string Unit::path(std::string_view appliance_path) const {
  std::string p(appliance_path);
  // A path already below the root passes unchanged, so path() may be applied twice. The added "/"
  // keeps the root ".../unit1" from matching a path below ".../unit10".
  if (p.rfind(root_ + "/", 0) == 0) return p;
  return root_ + p;
}

bool Unit::write_file(std::string_view appliance_path, std::string_view contents,
                      mode_t mode) const {
  return s_.write_file(path(appliance_path), contents, mode);
}

std::optional<std::string> Unit::read_file(std::string_view appliance_path) const {
  return s_.read_file(path(appliance_path));
}

bool Unit::exists(std::string_view appliance_path) const { return s_.exists(path(appliance_path)); }

std::vector<std::string> Unit::unit_env(const std::vector<std::string>& extra) const {
  const char* path_env = std::getenv("PATH");
  std::vector<std::string> env{"SMSGW_ROOT=" + root_,
                               "PATH=" + root_ + "/bin:" + root_ + "/sbin:" +
                                   (path_env ? path_env : "/usr/bin:/bin")};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A name with a slash is taken below the unit's root if it exists there, otherwise as a host path.
// A bare name found in neither bin nor sbin is returned as it is, and execvp in unit_exec then
// searches PATH for it.
std::string Unit::program_path(const std::string& program) const {
  if (program.find('/') != std::string::npos) {
    return std::filesystem::exists(root_ + program) ? root_ + program : program;
  }
  for (const char* dir : {"/bin/", "/sbin/"})
    if (std::filesystem::exists(root_ + dir + program)) return root_ + dir + program;
  return program;
}

// The Process returned is unit_exec, not the program itself: its pid is the wrapper's, but it
// forwards the signals it handles and ends as the program ends, so is_running and the exit code
// still speak for the program.
Process& Unit::start(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env) {
  std::vector<std::string> argv{std::to_string(holder_), "--", program_path(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return s_.start(unit_exec_path(), argv, unit_env(extra_env));
}

int Unit::run(const std::string& program, const std::vector<std::string>& args, Millis timeout) {
  std::vector<std::string> argv{std::to_string(holder_), "--", program_path(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return s_.run(unit_exec_path(), argv, nullptr, timeout, unit_env({}));
}

// These are pids as the test's own /proc shows them. The unit_exec wrappers do not match, since
// joining a PID namespace moves only their children.
std::vector<pid_t> Unit::pids_of(std::string_view name) const {
  return live_processes_named(name, [this](pid_t pid) {
    return ns_link("/proc/" + std::to_string(pid) + "/ns/pid") == pid_ns_;
  });
}

// --- UnitRig ----------------------------------------------------------------

UnitRig::UnitRig(Scenario& s) : s_(s) {
  // The bridge name is fixed, so two rigs cannot exist at once in one network namespace.
  must(run_here(s_, "ip", {"link", "add", "br0", "type", "bridge"}), "cannot make the bridge");
  must(run_here(s_, "ip", {"addr", "add", std::string(kRigAddress) + "/24", "dev", "br0"}),
       "cannot address the bridge");
  must(run_here(s_, "ip", {"link", "set", "br0", "up"}), "cannot raise the bridge");
}

UnitRig::~UnitRig() {
  // Deleting one end of a veth pair removes the other, so eth0 inside the unit goes too. Results
  // are ignored because a link may already have gone with its namespace.
  for (const auto& unit : units_)
    (void)s_.run("ip", {"link", "del", "vu" + std::to_string(unit->number())});
  (void)s_.run("ip", {"link", "del", "br0"});
}

Unit& UnitRig::add_unit() {
  // Numbers run from 1 without gaps, which unit(number) relies on when it indexes number - 1.
  int number = static_cast<int>(units_.size()) + 1;
  std::string root = s_.root() + "/units/unit" + std::to_string(number);
  std::filesystem::create_directories(root);
  must(run_here(s_, source_dir() + "/scripts/make_root.sh", {root, build_dir()}),
       "cannot make the root of unit " + std::to_string(number));

  Process& holder = s_.start(unit_exec_path(), {"--hold"});
  // The wait also ends when the holder exits, so a failed setup is reported at once; the
  // is_running check after it tells the two endings apart.
  must(s_.wait_until([&] {
         auto out = s_.read_file(holder.stdout_path());
         return !holder.is_running() || (out && out->find("ready") != std::string::npos);
       }) && holder.is_running(),
       "the namespaces of unit " + std::to_string(number) + " did not come up: " +
           holder.stderr_text());
  pid_t pid = holder.pid();
  std::string veth = "vu" + std::to_string(number);
  // The peer is created directly in the holder's network namespace, so every unit can call its end
  // eth0 without a clash.
  must(run_here(s_, "ip", {"link", "add", veth, "type", "veth", "peer", "name", "eth0", "netns",
                           std::to_string(pid)}),
       "cannot make the link of unit " + std::to_string(number));
  must(run_here(s_, "ip", {"link", "set", veth, "master", "br0", "up"}),
       "cannot join unit " + std::to_string(number) + " to the bridge");
  // The Unit must exist before the addressing, since eth0 can be configured only from inside the
  // namespace, through unit.run. Holding units by pointer keeps earlier Unit references valid when
  // the vector grows.
  units_.push_back(std::make_unique<Unit>(s_, number, root, pid));
  Unit& unit = *units_.back();
  must(unit.run("ip", {"addr", "add", unit.address() + "/24", "dev", "eth0"}) == 0 &&
           unit.run("ip", {"link", "set", "eth0", "up"}) == 0,
       "cannot address unit " + std::to_string(number));
  return unit;
}

// Follows the order in which the parts need each other: settings first, then logger, simulator,
// dispatcher and stores, then msgcore, and the API service last. Each wait throws through must, so
// later parts never start on a half-booted unit.
void UnitRig::boot(Unit& unit, const UnitOptions& options) {
  std::string n = std::to_string(unit.number());
  must(unit.write_file("/var/run/model-no", "MX-4GSM\n"), "model-no of unit " + n);
  for (int i = 0; i < 8; ++i)
    must(unit.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                         i < options.modems ? "status=enable\n" : "status=disable\n"),
         "modem settings of unit " + n);
  auto hash = smsgw::hash_password(options.sms_password);
  must(hash.has_value(), "cannot hash the SMS user's password");
  must(unit.write_file("/var/config/user-sms", options.sms_user + "^|^" + *hash + "^|^1\n") &&
           unit.write_file("/var/config/sms-users", options.sms_user + "^|^\n") &&
           unit.write_file("/var/config/api.conf", api_conf()),
       "send interface settings of unit " + n);

  // The logger is started by the Scenario, outside the unit's namespaces, and is given the root as
  // an argument; its socket is a file below that root.
  Process& logger = s_.start(source_dir() + "/platform/rsyslog/start_rsyslogd.sh", {unit.root()});
  must(s_.wait_until([&] {
         return !logger.is_running() || std::filesystem::exists(unit.path("/dev/log"));
       }) && logger.is_running(),
       "the system logger of unit " + n + " did not come up");

  // Four modems are simulated whatever options.modems says; with modems = 2, the init strings
  // enable 0 and 1 and the loop below waits for "< free:0" and "< free:1" only.
  unit.start("modemsim", {"--modems", "4"});
  smsgw::modemsim::Client sim(unit.simulator_control());
  must(sim.wait_ready(), "the modem simulator of unit " + n + " did not come up");
  unit.start("jobdispatcher", {"--trace", "/var/run/dispatch.trace"});
  must(s_.wait_for_file(unit.path("/var/run/LD_FIFO")), "the dispatcher of unit " + n);
  unit.start("inboxd");
  unit.start("outboxd");
  must(s_.wait_for_unix_socket(unit.path("/var/run/INBOXSQL_SMS")) &&
           s_.wait_for_unix_socket(unit.path("/var/run/SQL_SMS")),
       "the stores of unit " + n + " did not come up");
  Process& core = unit.start("msgcore");
  for (int i = 0; i < options.modems; ++i)
    must(s_.wait_for_text_in_file(unit.path("/var/run/dispatch.trace"),
                                  "< free:" + std::to_string(i)),
         "modem " + std::to_string(i) + " of unit " + n + " did not become free: " +
             core.stderr_text());
  if (options.api) {
    Process& api = unit.start("apiservice");
    // Connecting from the test's namespace also proves the path over the bridge. Port 81 alone is
    // tried, so this says nothing about port 2040.
    must(s_.wait_until([&] { return !api.is_running() || tcp_accepts(unit.address(), 81); }) &&
             api.is_running(),
         "the API service of unit " + n + " did not come up: " + api.stderr_text());
  }
}

}  // namespace smsgw::test
