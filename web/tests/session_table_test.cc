// The session table: record bytes, the login rule of a full table, and the
// file functions.
#include "web/session_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common-quillon/file_faults.h"
#include "web/tests/temp_root.h"

namespace web {
namespace {

using testing_support::TempRoot;

// Checks the session table from the bytes of one record up to the file on disk. Records are built
// and parsed as strings first, then apply_login is tried on tables in memory, and the SessionFile
// tests run logins, lookups and removals on kSessionFile under a temporary root. table_of supplies
// the tables: record i has the address 10.0.0.i, the name "user" with i, and the id 3000 + i, and
// later checks rely on these values.
std::vector<SessInfo> table_of(int n) {
  std::vector<SessInfo> t;
  for (int i = 0; i < n; ++i)
    t.push_back({"10.0.0." + std::to_string(i), "user" + std::to_string(i), 3000 + i, 0});
  return t;
}

TEST(SessRecord, BytesAreTheFixedLayout) {
  std::string r = build_sess_record({"192.168.1.20", "admin", 3101, 7});
  // Two texts of 50 bytes, a 4-byte id, a 2-byte auth and 2 closing bytes make 108.
  ASSERT_EQ(r.size(), 108u);
  EXPECT_EQ(std::string(r.data(), 13), std::string("192.168.1.20\0", 13));
  // The address takes 12 characters and its NUL, so 37 zero bytes fill the field up to 50.
  EXPECT_EQ(r.substr(13, 37), std::string(37, '\0'));
  EXPECT_EQ(std::string(r.data() + 50, 6), std::string("admin\0", 6));
  int32_t id;
  int16_t auth;
  // Copied out because the string's bytes need not be aligned for an integer; the values are read
  // in the machine's own byte order.
  std::memcpy(&id, r.data() + 100, 4);
  std::memcpy(&auth, r.data() + 104, 2);
  EXPECT_EQ(id, 3101);
  EXPECT_EQ(auth, 7);
  EXPECT_EQ(r.substr(106), std::string(2, '\0'));
  EXPECT_EQ(parse_sess_record(r), (SessInfo{"192.168.1.20", "admin", 3101, 7}));
}

TEST(SessRecord, OverlongTextsKeepTheirTerminator) {
  // 80 and 60 characters are both cut to 49, which leaves the 50th byte of each field for the NUL.
  SessInfo r = *parse_sess_record(build_sess_record({std::string(80, 'i'), std::string(60, 'u'), 1, 0}));
  EXPECT_EQ(r.ip, std::string(49, 'i'));
  EXPECT_EQ(r.user, std::string(49, 'u'));
  // One byte short of a record is refused.
  EXPECT_FALSE(parse_sess_record(std::string(107, '\0')));
  // A field with no terminator in its 50 bytes reads as the 49 a writer keeps.
  std::string unterminated = std::string(100, 'x') + std::string(8, '\0');
  SessInfo read = *parse_sess_record(unterminated);
  EXPECT_EQ(read.ip, std::string(49, 'x'));
  EXPECT_EQ(parse_sess_record(build_sess_record(read)), read);
}

TEST(SessionTable, CutRecordAtTheEndIsLeftOut) {
  // Two records and 50 stray bytes make 266, and only the two full records of 108 come back.
  std::string bytes = build_session_table(table_of(2)) + std::string(50, 'x');
  EXPECT_EQ(parse_session_table(bytes), table_of(2));
}

TEST(ApplyLogin, TheRulesOfTheTable) {
  struct Case {
    const char* what;
    int records;
    std::string user;
    int outcome;
    size_t size_after;
    int slot;  // where the login ends up, -1 nowhere
    std::optional<std::string> displaced_user;
  } cases[] = {
      {"19 records: a new name is appended", 19, "new", kLoginAdded, 20, 19, std::nullopt},
      {"20 records: a new name is refused", 20, "new", kLoginTableFull, 20, -1, std::nullopt},
      {"20 records: admin takes over the first", 20, "admin", kLoginTableFull, 20, 0, "user0"},
      {"the same name is replaced in place", 20, "user7", kLoginReplaced, 20, 7, "user7"},
      {"empty table", 0, "admin", kLoginAdded, 1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SessInfo> t = table_of(c.records);
    // apply_login changes the table it is given, so a refused login can only be checked against a
    // copy.
    const std::vector<SessInfo> before = t;
    SessInfo login{"192.168.9.9", c.user, 4444, 0};
    LoginRecordResult r = apply_login(t, login);
    // A full table reports kLoginTableFull both when it refuses "new" and when "admin" takes slot
    // 0, so the outcome alone does not tell whether the login was stored.
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(t.size(), c.size_after);
    if (c.slot < 0) {
      EXPECT_EQ(t, before);
      EXPECT_FALSE(r.changed);
    } else {
      EXPECT_EQ(t[c.slot], login);
    }
    EXPECT_EQ(r.displaced ? std::optional(r.displaced->user) : std::nullopt, c.displaced_user);
  }
}

TEST(ApplyLogin, ReplacedRecordCarriesTheOldAddressAndId) {
  std::vector<SessInfo> t = table_of(3);
  LoginRecordResult r = apply_login(t, {"172.16.0.1", "user1", 9999, 0});
  ASSERT_TRUE(r.displaced);
  EXPECT_EQ(r.displaced->ip, "10.0.0.1");
  EXPECT_EQ(r.displaced->id, 3001);
  EXPECT_EQ(t[1], (SessInfo{"172.16.0.1", "user1", 9999, 0}));
}

class SessionFile : public TempRoot {};

TEST_F(SessionFile, LoginCreatesThenReplacesAndRefusesWhenFull) {
  EXPECT_EQ(update_session_file_user(kSessionFile, "1.2.3.4", "admin", 0, 5000).outcome, kLoginAdded);
  // Id and auth change places between the call and the record: the arguments 0, 5000 are stored as
  // 5000, 0.
  EXPECT_EQ(read(kSessionFile), build_sess_record({"1.2.3.4", "admin", 5000, 0}));
  // It holds every session's key: for its owner only.
  EXPECT_EQ(std::filesystem::status(host(kSessionFile)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(check_userid(5000), 1);
  EXPECT_EQ(check_userid(5001), -1);
  EXPECT_EQ(get_username_for_userid(5000), "admin");
  EXPECT_EQ(get_username_for_userid(-5000), std::nullopt);

  write(kSessionFile, build_session_table(table_of(20)));
  // Kept as bytes, so that the refused login can be shown to leave the file exactly as it was.
  const std::string full = *read(kSessionFile);
  EXPECT_EQ(update_session_file_user(kSessionFile, "1.2.3.4", "bob", 0, 6000).outcome, kLoginTableFull);
  EXPECT_EQ(read(kSessionFile), full);
  // Each address ends with a semicolon, and the first two take 9 characters each.
  EXPECT_EQ(get_logged_user_ip().substr(0, 18), "10.0.0.0;10.0.0.1;");
  // No temporary file is left beside the table.
  EXPECT_EQ(files_in("/var/run"), std::vector<std::string>{".session_file"});
}

TEST_F(SessionFile, MissingFileKnowsNoSession) {
  EXPECT_EQ(check_userid(3000), -1);
  EXPECT_EQ(get_username_for_userid(3000), std::nullopt);
  EXPECT_EQ(get_logged_user_ip(), "");
  EXPECT_EQ(empty_file_user(kSessionFile, 3000), -1);
}

TEST_F(SessionFile, EmptyFileUserDropsOnlyThatId) {
  write(kSessionFile, build_session_table(table_of(3)));
  EXPECT_EQ(empty_file_user(kSessionFile, 3001), 0);
  std::vector<SessInfo> left = read_session_table();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, 3000);
  EXPECT_EQ(left[1].id, 3002);
}

TEST_F(SessionFile, FailedWriteLeavesTheOldTableWhole) {
  const std::string before = build_session_table(table_of(3));
  // The table is written afresh for each failing step n. The first round in which no fault fires
  // ends the loop, and its login is the fourth record counted below.
  for (int n = 1;; ++n) {
    write(kSessionFile, before);
    {
      smsgw::FaultInjectingFileSystem faults(n);
      smsgw::ScopedFileSystem use(faults);
      // The result is not looked at; what counts is that the file still holds the three old
      // records and that nothing lies beside it.
      update_session_file_user(kSessionFile, "1.1.1.1", "new", 0, 7000);
      if (!faults.fired()) break;
    }
    SCOPED_TRACE("failing step " + std::to_string(n));
    EXPECT_EQ(read(kSessionFile), before);
    EXPECT_EQ(files_in("/var/run"), std::vector<std::string>{".session_file"});
  }
  EXPECT_EQ(read_session_table().size(), 4u);
}

}  // namespace
}  // namespace web
