// Whole posts through the form handler, against the files of a temporary
// root (the exchanges with the servers are scenario tests). Without a
// server every request of an unknown session is refused before sending.
#include "web/form_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "common-quillon/password_hash.h"
#include "common-quillon/unique_fd.h"
#include "web/cgi_common_api.h"
#include "web/redirect_page.h"
#include "web/tests/temp_root.h"

namespace web {
namespace {

using testing_support::TempRoot;

class FormHandler : public TempRoot {
 protected:
  void SetUp() override {
    // The override hides the base class's SetUp, so it has to be called here, before the files are
    // written.
    TempRoot::SetUp();
    // The password is hashed at run time, so the tests can log in with the plain text.
    write(kPasswordFile, "admin:" + *smsgw::hash_password("admin") + ":\n");
    write(kWebUserFile, "sam^|^" + *smsgw::hash_password("pw") + "^|^Sender^|^\n");
    write(kEntryPage, "<script>\nurl=\"login.html\"\nwindow.location.replace(url);\n</script>\n");
    // The mail script records its arguments, one a line.
    write("/sbin/mail_script", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$SMSGW_ROOT/var/run/mail.args\"\n");
    ::chmod(host("/sbin/mail_script").c_str(), 0755);
  }
  std::string post(const std::string& body, const std::string& from = "192.168.1.20") {
    std::string out;
    // The handler hands out its output through the callback, possibly in several pieces; joining
    // them lets a test compare the whole response, including the order of its pages.
    handle_form(body, from, [&](std::string_view bytes) { out += bytes; });
    return out;
  }
  // Name and password go into the body as they are, so a caller must pass special characters
  // already percent-encoded.
  std::string login(const std::string& name, const std::string& password,
                    const std::string& from = "192.168.1.20") {
    return post("userid=0&fileName=index.html&userName=" + name + "&password=" + password, from);
  }
  // Waits up to 5 seconds (500 times 10 ms) for a file that another process creates. It tells only
  // that the file exists, not that its content is complete.
  bool wait_for(const std::string& path) {
    for (int i = 0; i < 500 && !exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return exists(path);
  }
};

TEST_F(FormHandler, AdministratorLoginLandsOnHomeWithANewSession) {
  ASSERT_EQ(::mkfifo(host(kLoginFifo).c_str(), 0666), 0);
  // The reading end is opened before the login and kept open, so a writer finds a reader and the
  // notice stays in the pipe after the writer closes it. O_NONBLOCK lets this open return although
  // nobody has opened the other end for writing yet.
  smsgw::UniqueFd reader(::open(host(kLoginFifo).c_str(), O_RDONLY | O_NONBLOCK));
  std::string out = login("admin", "admin");
  std::vector<SessInfo> table = read_session_table();
  ASSERT_EQ(table.size(), 1u);
  int id = table[0].id;
  EXPECT_GE(id, kMinSessionId);
  EXPECT_EQ(table[0].ip, "192.168.1.20");
  EXPECT_EQ(table[0].user, "admin");
  // The entry page gets this target as it is, while the redirect page adds "?0" to it.
  std::string target = "home.html?" + std::to_string(id);
  EXPECT_EQ(out, std::string(kCgiHeader) + "<html><head><script> window.location = '/" + target +
                     "?0'; </script></head><body></body></html>");
  EXPECT_EQ(read(kUserIdFile), "id=" + std::to_string(id) + "\n");
  EXPECT_EQ(read(kEntryPage), "<script>\nurl=\"" + target + "\"\nwindow.location.replace(url);\n</script>\n");
  char notice[256];
  // The buffer is twice the notice's size, so a longer notice or a second one would show up as a
  // count above 128.
  ASSERT_EQ(::read(reader.get(), notice, sizeof notice), 128);
  EXPECT_EQ(std::string(notice, 128), build_fifo_notice(id, kNoticeLogin));
  EXPECT_FALSE(exists(kLoginFailedFlag));
}

TEST_F(FormHandler, FailedLoginMailsTheNameButNeverThePassword) {
  // The password holds an encoded line end. The script writes one argument a line, so the
  // password, or any piece of it, passed along would add to the three lines expected below.
  std::string out = login("admin", "wrong%0Apass", "10.9.9.9");
  EXPECT_NE(out.find("alert('Authentication Failed, Relogin')"), std::string::npos);
  EXPECT_TRUE(exists(kLoginFailedFlag));
  EXPECT_FALSE(exists(kSessionFile));
  EXPECT_EQ(read(kEntryPage), "<script>\nurl=\"login.html\"\nwindow.location.replace(url);\n</script>\n");
  ASSERT_TRUE(wait_for("/var/run/mail.args"));
  // The shell creates the output file before the loop writes into it, so the file can exist while
  // it is still empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read("/var/run/mail.args"), "Invalid_Web_Login\n10.9.9.9\nadmin\n");
}

TEST_F(FormHandler, TypedNameCannotActAsShellSyntax) {
  // The name decodes to text with a command substitution, a ";" and backquotes. Its arrival as one
  // unchanged line shows that it was passed as a single argument: a shell evaluating it would have
  // replaced the substitution and split at the ";".
  login("%24%28touch+%2Fvar%2Frun%2Fpwned%29%3B%60x%60", "x");
  ASSERT_TRUE(wait_for("/var/run/mail.args"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read("/var/run/mail.args"), "Invalid_Web_Login\n192.168.1.20\n$(touch /var/run/pwned);`x`\n");
  EXPECT_FALSE(exists("/var/run/pwned"));
}

TEST_F(FormHandler, FullTableRefusesUsersAndAdminTakesTheFirstSlot) {
  std::vector<SessInfo> full;
  // Twenty records are exactly kMaxSessions, and none belongs to sam or admin, so neither login
  // can replace a record of its own.
  for (int i = 0; i < 20; ++i) full.push_back({"10.0.0." + std::to_string(i), "u" + std::to_string(i), 4000 + i, 0});
  write(kSessionFile, build_session_table(full));

  std::string out = login("sam", "pw");
  EXPECT_NE(out.find("alert('Max users have logged in.')"), std::string::npos);
  // The refused login must leave all the records as they were, which the admin login below also
  // relies on.
  EXPECT_EQ(read_session_table(), full);
  EXPECT_TRUE(exists(kLoginFailedFlag));

  out = login("admin", "admin");
  EXPECT_NE(out.find("alert('User u0 from 10.0.0.0 will be logged out.')"), std::string::npos);
  // The displaced record is u0, the first one, with id 4000; that id is what the file has to name.
  EXPECT_EQ(read(kLoggedOutFile), "4000\n");
  std::vector<SessInfo> after = read_session_table();
  EXPECT_EQ(after[0].user, "admin");
  // Only the first slot may change: the other 19 records keep their order and content.
  EXPECT_EQ(std::vector<SessInfo>(after.begin() + 1, after.end()),
            std::vector<SessInfo>(full.begin() + 1, full.end()));
}

TEST_F(FormHandler, SecondLoginReplacesTheRecordAndTellsTheAdministrator) {
  login("admin", "admin", "10.1.1.1");
  // The first id has to be fetched now, because the second login overwrites the record that holds
  // it.
  int first = read_session_table()[0].id;
  std::string out = login("admin", "admin", "10.2.2.2");
  EXPECT_NE(out.find("alert('admin from 10.1.1.1 will be logged out.')"), std::string::npos);
  std::vector<SessInfo> table = read_session_table();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].ip, "10.2.2.2");
  EXPECT_NE(table[0].id, first);
  // Replacing the record is what ends the older session: its id is no longer in the table, so
  // requests that carry it are refused.
  EXPECT_EQ(check_userid(first), -1);
}

TEST_F(FormHandler, WebUserLandsOnTheSendPage) {
  std::string out = login("sam", "pw");
  // at() throws if the login left no record, so the test fails instead of reading past an empty
  // table.
  int id = read_session_table().at(0).id;
  EXPECT_NE(out.find("'/smsSend.html?" + std::to_string(id) + "?0'"), std::string::npos);
}

TEST_F(FormHandler, RefusedFormsChangeNothing) {
  std::string many = "fileName=index.html&userName=admin&password=admin";
  for (int i = 0; i < 80; ++i) many += "&x=1";
  // All bodies but the last carry the right administrator password, so a missing refusal would
  // show as a session. The first has 83 pairs against the limit of 75; the others have a climbing
  // path, a target that starts with "//", markup after the page name, a bad escape and a 40-byte
  // password.
  for (const std::string& body :
       {many, std::string("fileName=..%2F..%2Fetc%2Fpasswd&userName=admin&password=admin"),
        std::string("fileName=%2F%2Fevil.example%2Findex.html&userName=admin&password=admin"),
        std::string("fileName=index.html%3F%3Cscript%3E&userName=admin&password=admin"),
        std::string("fileName=index.html&userName=admin&password=admin&x=%G0"),
        std::string("fileName=index.html&userName=admin&password=") + std::string(40, 'a')}) {
    // Names the failing body by its first 60 characters.
    SCOPED_TRACE(body.substr(0, 60));
    std::string out = post(body);
    EXPECT_NE(out.find("alert('The form was refused: "), std::string::npos);
    // The refusal leads to the login page and not to the posted fileName, which may be the very
    // field that was refused.
    EXPECT_NE(out.find("window.location = '/index.html?0'"), std::string::npos);
    EXPECT_FALSE(exists(kSessionFile));
    // A refused form must not be recorded as a failed login either.
    EXPECT_FALSE(exists(kLoginFailedFlag));
  }
}

TEST_F(FormHandler, UnknownSessionWritesNoSendFileAndSendsNothing) {
  // No session file exists here, so id 7777 cannot be known. The user is still taken to the page
  // asked for.
  std::string out = post("userid=7777&fileName=smsSend.html&encType=0&smsText=Hi&smsNumbers=123^|^");
  EXPECT_EQ(files_in("/tmp"), std::vector<std::string>{});
  EXPECT_NE(out.find("'/smsSend.html?7777?7777'"), std::string::npos);
}

TEST_F(FormHandler, SessionOfAnotherAddressSendsNothing) {
  write(kSessionFile, build_sess_record({"10.0.0.1", "admin", 3101, 0}));
  post("userid=3101&fileName=smsSend.html&encType=0&smsText=Hi&smsNumbers=123^|^", "10.0.0.2");
  EXPECT_EQ(files_in("/tmp"), std::vector<std::string>{});
}

TEST_F(FormHandler, SendFileTooLongForMsgcoreIsRefused) {
  // The session and its address match the post, so only the length can stop this message.
  write(kSessionFile, build_sess_record({"192.168.1.20", "admin", 3101, 0}));
  std::string numbers;
  // Each number decodes to 10 bytes, seven digits and the three-byte separator "^|^", so the list
  // alone is 6000 bytes.
  for (int i = 0; i < 600; ++i) numbers += "555" + std::to_string(1000 + i) + "%5E%7C%5E";
  std::string out = post("userid=3101&fileName=smsSend.html&encType=0&smsText=Hi&smsNumbers=" + numbers);
  EXPECT_NE(out.find("alert('The message and its recipients are too long to send at once.')"),
            std::string::npos);
  EXPECT_EQ(files_in("/tmp"), std::vector<std::string>{});
}

TEST_F(FormHandler, CsvAndPortMarkers) {
  write("/var/run/AddressBook.csv", "a,b\n");
  std::string out = post("userid=0&fileName=ieImport_temp.html");
  EXPECT_NE(out.find("alert('Invalid CSV')"), std::string::npos);
  EXPECT_NE(out.find("'/ieImport.html?0'"), std::string::npos);
  // The rejected address book is emptied, not removed.
  EXPECT_EQ(read("/var/run/AddressBook.csv"), "");

  // The same post now leads to the format page: the presence of this marker makes the difference,
  // and its content is empty.
  write("/var/run/max_filled_row", "");
  out = post("userid=0&fileName=ieImport_temp.html");
  EXPECT_NE(out.find("'/ieImportfmt.html?0'"), std::string::npos);

  // The export of an unknown session removes its markers again.
  post("userid=0&fileName=ieExport.html&csvExport=1");
  EXPECT_FALSE(exists("/var/run/csv_export"));
  EXPECT_FALSE(exists("/var/run/csv_export_file_location_file"));

  write("/var/tmp/csv_lsp_err", "");
  // The odd values test how the fields are stored, one a line: the line end in "2%0A9" has to go,
  // or the later fields would move down a line, and "123456" is cut to five characters.
  out = post("userid=0&fileName=ieImportfmt.html&csvFilefrm1=1&csvFilefrm2=2%0A9&csvFilefrm3=3&csvFilefrm4=123456");
  EXPECT_NE(out.find("alert('Invalid CSV - name or phone number field is not valid')"), std::string::npos);
  // The error marker is used up by the page that reports it, so the next post does not show the
  // old error again.
  EXPECT_FALSE(exists("/var/tmp/csv_lsp_err"));
  EXPECT_EQ(read("/var/run/csv_frmt.dat"), "1\n29\n3\n12345\n");
  EXPECT_TRUE(exists("/var/run/csv_format"));

  // The same pattern for the access page: the marker sends the user back to adminAccess.html and
  // is then removed.
  write("/var/tmp/admin_access_err", "");
  out = post("userid=0&fileName=admin_accessLoading.html");
  EXPECT_NE(out.find("'/adminAccess.html?0'"), std::string::npos);
  EXPECT_FALSE(exists("/var/tmp/admin_access_err"));
}

TEST_F(FormHandler, LoadingAndEarlyPagesRedirectFirst) {
  std::string out = post("userid=3101&fileName=adminFactoryLoading.html");
  // The whole output is compared, so this also shows that a loading page gets one redirect only,
  // with the id given once.
  EXPECT_EQ(out, std::string(kCgiHeader) +
                     "<html><head><script> window.location = '/adminFactoryLoading.html?3101'; "
                     "</script></head><body></body></html>");
  out = post("userid=3101&fileName=smsInbox.html&command=get+x");
  // Here the output holds two pages: the early redirect without an id, then the ordinary one with
  // the id given twice. A change that merges or reorders them fails this comparison.
  EXPECT_EQ(out, std::string(kCgiHeader) +
                     "<html><head><script> window.location = '/smsInbox.html'; </script></head><body></body></html>"
                     "<html><head><script> window.location = '/smsInbox.html?3101?3101'; </script></head><body></body></html>");
}

}  // namespace
}  // namespace web
