// The payloads, the planted paths, the root snapshot and the table checks
// of the hostile-input scenarios.
#include "tests/support/hostile_inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace smsgw::test::hostile {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Where the canary writes: beside the harness's own outputs, outside every
// appliance directory and outside the snapshot.
std::string canary_log(const Scenario& s) { return s.root() + "/.harness/hostile-canary.log"; }

// Folds the content into 64 bits, one byte at a time (xor, then a multiplication that wraps), so
// both the values and the order of the bytes count. A file that cannot be opened yields the start
// value, as an empty one does.
uint64_t digest(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  uint64_t h = 1469598103934665603ull;
  char buf[8192];
  // A short last read sets the fail state but still leaves bytes in buf, so gcount() is asked too.
  // For 10000 bytes the reads give 8192, then 1808 (failed but used), then 0, which ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      h ^= static_cast<unsigned char>(buf[i]);
      h *= 1099511628211ull;
    }
  }
  return h;
}

// Sums up an entry as text that two snapshots can compare: mode, kind, and size with digest or
// link target. Times and owner are left out, so rewriting a file with the same bytes does not
// count as a change.
std::string describe(const fs::path& p) {
  struct stat st {};
  // lstat() keeps a link a link: following the planted one to /dev/zero would describe the device
  // instead. It fails when the entry vanished after it was listed.
  if (::lstat(p.c_str(), &st) != 0) return "gone";
  std::ostringstream d;
  d << std::oct << (st.st_mode & 07777) << std::dec << ' ';
  if (S_ISREG(st.st_mode))
    d << "file " << st.st_size << ' ' << std::hex << digest(p.string());
  else if (S_ISLNK(st.st_mode))
    d << "link " << fs::read_symlink(p).string();
  else if (S_ISDIR(st.st_mode))
    d << "dir";
  else if (S_ISFIFO(st.st_mode))
    d << "fifo";
  else if (S_ISSOCK(st.st_mode))
    d << "socket";
  else
    d << "device " << st.st_rdev;
  return d.str();
}

// A plain text prefix, not a path component: "/var/log/" covers what lies below the directory but
// not the entry "/var/log" itself.
bool allowed_at(const std::string& path, const std::vector<std::string>& allowed) {
  for (const std::string& prefix : allowed)
    if (path.starts_with(prefix)) return true;
  return false;
}

}  // namespace

// Each value breaks out of a different quoting or separator context. Most call the canary, which
// leaves a log line; the two touch forms create a file instead, which shows up as an added path in
// the snapshot.
std::vector<std::string> shell_payloads() {
  const std::string c = kCanary;
  return {"$(" + c + ")",        "`" + c + "`",       ";" + c,         "|" + c,
          "&&" + c,              "\n" + c + "\n",      "'$(" + c + ")'", "\";" + c + ";\"",
          "';" + c + ";'",       "x$IFS;" + c,         "$(touch hostile-canary-file)",
          "`touch hostile-canary-file`", "a b; " + c + " #"};
}

std::vector<std::string> sql_payloads() {
  return {"x'); DROP TABLE inbox; --", "1' OR '1'='1", "\" OR 1=1 --", "'; DELETE FROM outbox; --",
          "1; DROP TABLE job_table", "%s%s%s%n", "%99999999d", "\\' \\\" \\\\"};
}

// The s suffix keeps embedded NULs, so "a\0b"s has 3 bytes where a plain literal would stop at 1.
// Among the numbers, -2147483649 is one below the 32-bit minimum and the twenty nines exceed 64
// bits.
std::vector<std::string> byte_payloads() {
  return {"a\0b"s,       "\0"s,       "two\nlines", "cr\rhere", "\xff\xfe\x80", "\x01\x02\x1b[2J",
          "",            " ",         std::string(5000, 'n'),  "^|^",      "]|[",
          ")|(",         "^|^^|^^|^", "-2147483649", "99999999999999999999", "0x10"};
}

std::vector<std::string> field_values() {
  std::vector<std::string> all = shell_payloads();
  for (auto* more : {&sql_payloads, &byte_payloads})
    for (std::string& v : (*more)()) all.push_back(std::move(v));
  return all;
}

std::vector<std::string> climbing_paths(const std::string& allowed_prefix) {
  // Drops the leading slash so that the target can follow a "../" chain; the second entry puts it
  // back and is the plain absolute path.
  std::string target = std::string(kSentinel).substr(1);
  return {"../../../../" + target, "/" + target, allowed_prefix + "../../" + target,
          allowed_prefix + "../../../../../../" + target, allowed_prefix + "./../" + target,
          allowed_prefix + "..", allowed_prefix};
}

// Returns the appliance path of each planted entry under its kind, such as "link" or "fifo".
// Errors are dropped, so a caller that depends on an entry has to check that it exists.
std::map<std::string, std::string> plant_paths(Scenario& s, const std::string& dir,
                                                const std::string& name_suffix) {
  std::map<std::string, std::string> out;
  std::string base = dir.ends_with('/') ? dir : dir + "/";
  auto name = [&](const char* kind) { return base + "hostile" + kind + name_suffix; };
  std::error_code ec;
  fs::create_directories(s.path(base), ec);
  out["link"] = name("link");
  // The link target is a host path below the root; the bare appliance path would resolve against
  // the machine's own file system.
  fs::create_symlink(s.path(kSentinel), s.path(out["link"]), ec);
  out["dirlink"] = name("dirlink");
  fs::create_directory_symlink(s.path("/etc"), s.path(out["dirlink"]), ec);
  out["zero"] = name("zero");
  // Here the host's real device is meant: a reader that follows this link never reaches an end of
  // file.
  fs::create_symlink("/dev/zero", s.path(out["zero"]), ec);
  out["dir"] = name("dir");
  fs::create_directories(s.path(out["dir"]), ec);
  out["fifo"] = name("fifo");
  (void)s.make_fifo(out["fifo"]);
  return out;
}

RootSnapshot RootSnapshot::take(const Scenario& s) {
  RootSnapshot snap;
  const fs::path root = s.root();
  std::error_code ec;
  // With no options set, the walk does not descend into linked directories, so the planted dirlink
  // is recorded as a link and /etc is not listed twice.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string appliance = "/" + it->path().lexically_relative(root).string();
    // The harness directory holds program output and the canary log, which change during a run;
    // skipping the entry alone would still descend into it, so recursion is turned off too.
    if (appliance == "/.harness" || appliance.starts_with("/proc")) {
      it.disable_recursion_pending();
      continue;
    }
    snap.entries_[appliance] = describe(it->path());
  }
  return snap;
}

// Called on the later snapshot with the earlier one as argument. An empty result means that
// nothing differs outside the allowed prefixes.
std::vector<std::string> RootSnapshot::changes_since(
    const RootSnapshot& before, const std::vector<std::string>& allowed) const {
  std::vector<std::string> out;
  for (const auto& [path, what] : entries_) {
    if (allowed_at(path, allowed)) continue;
    auto old = before.entries_.find(path);
    if (old == before.entries_.end())
      out.push_back("added " + path + " (" + what + ")");
    else if (old->second != what)
      out.push_back("changed " + path + " (" + old->second + " -> " + what + ")");
  }
  // Removed paths are missing from entries_, so the first loop cannot see them; this one walks the
  // earlier snapshot instead.
  for (const auto& [path, what] : before.entries_)
    if (!allowed_at(path, allowed) && !entries_.count(path)) out.push_back("removed " + path);
  return out;
}

HostileRun::HostileRun(Scenario& s, std::vector<std::string> allowed)
    : s_(s), allowed_(std::move(allowed)) {
  // Logging is expected of the programs, so changes below /var/log/ are accepted in every run,
  // whatever the caller allows.
  allowed_.push_back("/var/log/");
  std::string canary = s_.path(std::string("/bin/") + kCanary);
  std::error_code ec;
  // Removed first so that the write makes a new file and does not go through a link of that name.
  // The canary sits in the root's /bin, which leads PATH, so its bare name in a payload is enough
  // to run it.
  fs::remove(canary, ec);
  EXPECT_TRUE(s_.write_file(canary,
                            "#!/bin/sh\nprintf '%s\\n' \"$0 $*\" >> '" + canary_log(s_) + "'\n",
                            0755));
  EXPECT_TRUE(s_.write_file(kSentinel, kSentinelText));
}

// Keeps only a pointer, so p has to outlive this object; one returned by Scenario::start() lives
// as long as the Scenario.
void HostileRun::watch(Process& p) { watched_.push_back(&p); }

void HostileRun::probe(std::string name, std::function<bool()> answers) {
  probes_.emplace_back(std::move(name), std::move(answers));
}

// The log exists only after a first call, so a missing file reads as the empty string that table()
// expects. Nothing clears it: a call made in one table also fails the later ones.
std::string HostileRun::canary_calls() const {
  std::ifstream in(canary_log(s_));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes the snapshot, sends all inputs, then asks the probes before the other checks, so that
// those also cover what the probes set off. The checks do not stop at the first failure, and the
// trace puts the table's name on each.
void HostileRun::table(const std::string& name, const std::vector<std::string>& inputs,
                       const std::function<void(const std::string&)>& send) {
  SCOPED_TRACE("hostile table: " + name);
  RootSnapshot before = RootSnapshot::take(s_);
  for (const std::string& input : inputs) send(input);
  for (const auto& [probe_name, answers] : probes_)
    EXPECT_TRUE(answers()) << probe_name << " got no real reply after the table";
  for (Process* p : watched_)
    EXPECT_TRUE(p->is_running()) << p->name() << " ended; its errors:\n" << p->stderr_text();
  EXPECT_EQ(canary_calls(), "") << "a value was run as a command";
  for (const std::string& change : RootSnapshot::take(s_).changes_since(before, allowed_))
    ADD_FAILURE() << "outside the allowed places: " << change;
  // Compared directly as well, so damage to the sentinel is reported even when an allowed prefix
  // hides it from the snapshot comparison.
  EXPECT_EQ(s_.read_file(kSentinel).value_or("<gone>"), kSentinelText);
}

}  // namespace smsgw::test::hostile
