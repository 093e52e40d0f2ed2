// Credential checks: the administrator line and the web-user list.
#include "web/login_rules.h"

#include <gtest/gtest.h>

#include "common-quillon/password_hash.h"

namespace web {
namespace {

TEST(CustomStrtok, OnlyPiecesThatEndWithTheDelimiter) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(cgi_custom_strtok("name^|^pass^|^Sender^|^", "^|^"), (V{"name", "pass", "Sender"}));
  EXPECT_EQ(cgi_custom_strtok("name^|^pass^|^Sender", "^|^"), (V{"name", "pass"}));
  EXPECT_EQ(cgi_custom_strtok("^|^^|^", "^|^"), (V{"", ""}));
  EXPECT_EQ(cgi_custom_strtok("plain", "^|^"), V{});
}

TEST(ReplacePercentWithSpace, EveryMarkerBecomesOneBlank) {
  EXPECT_EQ(replace_percent_with_space("add-sms 1 a*^*b*^**^*", "*^*"), "add-sms 1 a b  ");
  EXPECT_EQ(replace_percent_with_space("*^^*", "*^*"), "*^^*");
}

TEST(AdministratorLine, HashedAndLegacyPlainForms) {
  std::string hashed = "admin:" + *smsgw::hash_password("s3cret") + ":\n";
  struct Case {
    std::string file, name, password;
    int expected;
  } cases[] = {
      {hashed, "admin", "s3cret", 1},
      {hashed, "admin", "s3cre", 0},
      {hashed, "Admin", "s3cret", 0},
      {"admin:plain:\n", "admin", "plain", 1},
      {"admin:plain:\n", "admin", "plain:", 0},
      {"admin:plain:", "admin", "plain", 1},  // no newline at the end
      {"adminplain\n", "admin", "plain", 0},  // no ":" at all
      {"admin::\n", "admin", "", 0},          // an empty password matches nothing
      {"", "admin", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.name + " / " + c.password);
    EXPECT_EQ(administrator_matches(c.file, c.name, c.password), c.expected);
  }
}

TEST(WebUserList, LevelsAndTheEndOfTheList) {
  std::string hashed = *smsgw::hash_password("pw2");
  struct Case {
    std::string file, name, password;
    int expected;
  } cases[] = {
      {"bob^|^pw^|^Sender^|^\n", "bob", "pw", 1},
      {"bob^|^pw^|^Sender\n", "bob", "pw", 0},  // no closing delimiter: no level
      {"bob^|^pw^|^Admin^|^\n", "bob", "pw", 2},
      {"bob^|^pw^|^sender^|^\n", "bob", "pw", 2},
      {"ann^|^" + hashed + "^|^Sender^|^\n", "ann", "pw2", 1},
      {"ann^|^" + hashed + "^|^Sender^|^\n", "ann", "pw", 0},
      {"\nbob^|^pw^|^Sender^|^\n", "bob", "pw", 0},  // an empty line ends the list
      {"bob^|^pw^|^Sender\nbob^|^pw^|^Other^|^\n", "bob", "pw", 2},  // the scan goes on
      {"bob^|^\nbob^|^pw^|^Sender^|^\n", "bob", "pw", 1},  // a short line is skipped
      {"bob^|^pw^|^Sender^|^", "bob", "pw", 1},  // last line without newline
      {"bob^|^pw^|^Sender^|^\n", "bo", "pw", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.name);
    EXPECT_EQ(web_user_level(c.file, c.name, c.password), c.expected);
  }
}

}  // namespace
}  // namespace web
