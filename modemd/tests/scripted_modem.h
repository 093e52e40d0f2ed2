// A modem with scripted answers on an in-process pseudo-terminal, for the
// precise fault cases of the dialogue tests, and a fixture that gives each
// test a fresh root, a small time scale, captured link messages and the
// captured system-log lines.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modemd/link_peers.h"
#include "modemd/modem.h"
#include "common-quillon/unique_fd.h"

namespace modemd::test {

class ScriptedModem {
 public:
  // Answers a command line (without its CR) or, after a prompt, the text
  // sent up to Ctrl-Z (as "TEXT:" + text).
  using Responder = std::function<std::string(const std::string& line)>;

  ScriptedModem();
  ~ScriptedModem();

  // The host side, raw, for Modem::ttyfd.
  int host_fd() const { return slave_.get(); }
  void set_responder(Responder responder);
  // Bytes sent to the host unasked.
  void push(const std::string& bytes);
  // A prompt sent late, after the answer to AT+CMGS: what follows is text.
  void push_prompt(const std::string& bytes);
  // Every line and text received so far, in order.
  std::vector<std::string> lines();
  // Forgets the lines and goes back to the default answers.
  void clear();
  // The lines that begin with "AT".
  std::vector<std::string> commands();

  // The answers of a modem that accepts everything.
  static std::string default_answer(const std::string& line);

 private:
  void run();
  void handle(const std::string& line);

  smsgw::UniqueFd master_, slave_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Responder responder_;
  std::vector<std::string> lines_;
  std::string pending_;
  std::atomic<bool> text_mode_{false};
  bool after_cr_ = false;
};

class CapturePeers : public LinkPeers {
 public:
  bool send_ld(std::string_view line) override {
    ld.emplace_back(line);
    return true;
  }
  bool send_msgcore(std::string_view datagram) override {
    msgcore.emplace_back(datagram);
    calls.emplace_back("msgcore");
    return msgcore_up;
  }
  bool keep_received(std::string_view datagram) override {
    if (spool_works) spooled.emplace_back(datagram);
    calls.emplace_back("spool");
    return spool_works;
  }
  std::vector<std::string> ld, msgcore, spooled;
  std::vector<std::string> calls;  // "spool", "msgcore" in the order made
  bool msgcore_up = true;   // what send_msgcore answers
  bool spool_works = true;  // what keep_received answers
};

class ModemdDialogue : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file under the root (parents made).
  void write_file(const std::string& appliance_path, const std::string& content);
  // The activity and live lines logged so far (the text after "ident: ").
  std::vector<std::string> log_lines();
  // The lines that begin with the tag ("sentlog", "faillog", ...).
  std::vector<std::string> log_lines(const std::string& tag);
  // A Modem on the scripted port, SIM ready, free already announced.
  void make_ready_modem();

  std::string root_;
  ScriptedModem port_;
  CapturePeers peers_;
  std::unique_ptr<Modem> modem_;
  smsgw::UniqueFd log_;
  std::thread log_reader_;
  std::atomic<bool> log_stop_{false};
  std::mutex log_mutex_;
  std::vector<std::string> logged_;
};

}  // namespace modemd::test
