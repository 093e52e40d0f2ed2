// Several complete units side by side, for the tests of a master and its
// slaves: each unit has its own root, its own network, IPC, mount and PID
// namespaces (its own loopback with the fixed ports, its own shared-memory
// keys, its own process names), and an address on a bridge in the test's
// own network namespace:
//
//   test namespace:  br0 10.77.0.254/24
//   unit n:          eth0 10.77.0.<n>/24 (veth "vu<n>" on br0), lo 127.0.0.1
//
// Traffic goes only to these addresses, which the rig assigns itself.
//
//   Scenario s;
//   UnitRig rig(s);
//   Unit& master = rig.add_unit();        // 10.77.0.1
//   Unit& slave = rig.add_unit();         // 10.77.0.2
//   rig.boot(master, {});  rig.boot(slave, {});
//   master.start("spreadd");
//
// A unit's programs run through tests/support/unit_exec (built beside the
// tests) with SMSGW_ROOT set to the unit's root; the Scenario owns them and
// stops them as it stops its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/harness.h"

namespace smsgw::test {

inline constexpr const char* kUnitSubnet = "10.77.0.";
inline constexpr const char* kRigAddress = "10.77.0.254";

// How a unit is booted.
struct UnitOptions {
  int modems = 4;  // enabled modems of the four-modem model, from modem 0
  bool api = true;  // the API service on ports 81 (HTTP) and 2040 (TCP)
  // The SMS user that the API service accepts (a master's lb_conf names it).
  std::string sms_user = "ops";
  std::string sms_password = "secret";
};

class Unit {
 public:
  Unit(Scenario& s, int number, std::string root, pid_t holder);
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  int number() const { return number_; }
  // 10.77.0.<number>
  std::string address() const;
  // The unit's root (host path) and the host path of one of its appliance
  // paths.
  const std::string& root() const { return root_; }
  std::string path(std::string_view appliance_path) const;

  bool write_file(std::string_view appliance_path, std::string_view contents,
                  mode_t mode = 0644) const;
  std::optional<std::string> read_file(std::string_view appliance_path) const;
  bool exists(std::string_view appliance_path) const;

  // Starts a program of the unit (looked up in its bin/ and sbin/, then on
  // PATH) inside its namespaces, with SMSGW_ROOT set to its root.
  Process& start(const std::string& program, const std::vector<std::string>& args = {},
                 const std::vector<std::string>& extra_env = {});
  // Runs one to its end; its exit code, -1 on timeout.
  int run(const std::string& program, const std::vector<std::string>& args = {},
          Millis timeout = kWait);
  // The live processes of this unit with that command name.
  std::vector<pid_t> pids_of(std::string_view name) const;
  // The appliance path of its modem simulator's control socket, below the
  // unit's root (for smsgw::modemsim::Client).
  std::string simulator_control() const { return path("/var/run/modemsim.ctl"); }

 private:
  friend class UnitRig;
  std::vector<std::string> unit_env(const std::vector<std::string>& extra) const;
  std::string program_path(const std::string& program) const;

  Scenario& s_;
  int number_;
  std::string root_;
  pid_t holder_;
  std::string pid_ns_;  // the unit's PID namespace, as /proc names it
};

class UnitRig {
 public:
  // Makes the bridge in the test's namespace. Throws std::runtime_error
  // when it cannot be made.
  explicit UnitRig(Scenario& s);
  // Removes the bridge and the units' links (the units themselves end with
  // the Scenario), so another rig may follow in the same namespace.
  ~UnitRig();
  UnitRig(const UnitRig&) = delete;
  UnitRig& operator=(const UnitRig&) = delete;

  // A new unit with a fresh root below the scenario's, its namespaces and
  // its address on the bridge. Throws when it cannot be made.
  Unit& add_unit();
  // Boots a whole unit in its namespaces: system logger, modem simulator,
  // job dispatcher, inbox and outbox stores, msgcore with its drivers, and
  // the API service; returns when its modems are free and the API service
  // answers. Throws (a test failure) when a part does not come up.
  void boot(Unit& unit, const UnitOptions& options = {});

  Unit& unit(int number) { return *units_.at(static_cast<size_t>(number - 1)); }
  size_t size() const { return units_.size(); }

 private:
  Scenario& s_;
  std::vector<std::unique_ptr<Unit>> units_;
};

// The path of unit_exec, built beside the tests.
std::string unit_exec_path();

// A master's lb_conf whose first slaves are the given units (user "ops",
// the password given, their send interface on port 81); the slave entries
// left are disabled.
std::string lb_conf_for(const std::vector<Unit*>& slaves, const std::string& password = "secret");

// One send over the unit's HTTP interface as user "ops"; the id it was
// given, or 0, with the whole answer (or "<no connection>") in *reply.
uint32_t http_send(const Unit& unit, const std::string& to, const std::string& text,
                   std::string* reply);

// Waits until the master's spreadd is past its first pass (it has logged
// its load twice): from then on it weighs the load every few seconds.
bool wait_for_balancer_passes(Scenario& s, const Unit& master);

// True when a TCP connection to address:port from the test's namespace
// succeeds.
bool tcp_accepts(const std::string& address, uint16_t port);

// One exchange over TCP from the test's namespace: sends the bytes, reads
// until the peer closes or the timeout passes; nothing when no connection.
std::optional<std::string> tcp_exchange(const std::string& address, uint16_t port,
                                        std::string_view bytes, Millis timeout = kWait);

}  // namespace smsgw::test
