// The redirect document: where it sends the browser, the alert, and the
// escaping of every value that lands in a script string.
#include "web/redirect_page.h"

#include <gtest/gtest.h>

#include "web/form_actions.h"

namespace web {
namespace {

// Checks the redirect document as exact text, then the escaping of values in its script strings,
// then the two helpers that settle the target and the message. doc and go build the expected page
// from its parts, so a case states only its scripts and its destination.
std::string doc(const std::string& scripts) { return "<html><head>" + scripts + "</head><body></body></html>"; }
std::string go(const std::string& where) { return "<script> window.location = '" + where + "'; </script>"; }

// A text with a colon becomes an alert of what follows the first one: "ERROR:Bad value" shows "Bad
// value" and ":a:b" shows "a:b". The text "1" raises no alert.
TEST(RedirectPage, WhereItGoes) {
  struct Case {
    const char* target;
    const char* text;
    std::string expected;
  } cases[] = {
      {"smsInbox.html", "1", doc(go("/smsInbox.html"))},
      {"smsInbox.html?3101", "", doc(go("/smsInbox.html?3101?3101"))},
      {"smsGroups.html?0&1", "1", doc(go("/smsGroups.html?3101&0&1"))},
      {"smsGroups.html?0&1&x", "", doc(go("/smsGroups.html?3101&0&1"))},
      {"smsSent.html?3101&2", "1", doc(go("/smsSent.html?3101&2&1"))},
      {"netCellmodem.html?2", "", doc(go("/netCellmodem.html?2"))},
      {"ip_redirection.html", "", doc(go("http://10.1.2.3:8080/ip_redirection.html?3101"))},
      {"home.html", "ERROR:Bad value", doc("<script> alert('Bad value'); </script>" + go("/home.html?3101"))},
      {"home.html", ":a:b", doc("<script> alert('a:b'); </script>" + go("/home.html?3101"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " / " + c.text);
    EXPECT_EQ(redirect_page(c.target, c.text, "10.1.2.3", "8080", 3101), c.expected);
  }
  EXPECT_EQ(redirect_page("ip_redirection.html", "", "", "", 7), doc(go("/ip_redirection.html?7")));
}

TEST(RedirectPage, NothingBreaksOutOfTheStringOrTheScript) {
  // Holds what could end the string or the script: quotes, a backslash, tags, CR and LF, and the
  // UTF-8 bytes of U+2028, which older JavaScript takes as a line end.
  const std::string hostile =
      "x');alert(1);//\"</script><script>alert(2)</script>\\'\r\n\xE2\x80\xA8`${1}";
  std::string page = redirect_page("home.html", "ERROR:" + hostile, "", "", 1);
  // One opening and one closing tag per script, and no quote but the four
  // that delimit the two strings.
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    return n;
  };
  // Two scripts are expected, the alert and the redirect; the tags inside the hostile text must
  // not add to them.
  EXPECT_EQ(count("<script>"), 2u);
  EXPECT_EQ(count("</script>"), 2u);
  EXPECT_EQ(count("'"), 4u);
  EXPECT_EQ(count("\""), 0u);
  EXPECT_EQ(page.find('\r'), std::string::npos);
  EXPECT_EQ(page.find('\n'), std::string::npos);
  EXPECT_EQ(page.find('\xE2'), std::string::npos);
  EXPECT_EQ(js_string_escape("a\nb"), "a\\nb");
  EXPECT_EQ(js_string_escape("</script>'\\"), "\\x3c/script\\x3e\\x27\\x5c");
}

TEST(FinalTarget, TheIdGoesFirstInTheQuery) {
  EXPECT_EQ(final_target("smsUsers.html?2", 3101), "smsUsers.html?3101&2");
  EXPECT_EQ(final_target("home.html", 3101), "home.html?3101");
  // Left without the id here: for this page redirect_page puts it in, giving
  // "smsGroups.html?3101&0&1" in the table above.
  EXPECT_EQ(final_target("smsGroups.html?0&1", 3101), "smsGroups.html?0&1");
  EXPECT_EQ(final_target("netCellmodem.html?2", 3101), "netCellmodem.html?2");
  EXPECT_EQ(final_target("home.html", 0), "home.html");
  // For this target an error turns into "1", but the message about an existing group passes whole.
  EXPECT_EQ(final_message("smsGroups.html?0&1", "ERROR:Other"), "1");
  EXPECT_EQ(final_message("smsGroups.html?0&1", "ERROR:Group Already exists with the name g"),
            "ERROR:Group Already exists with the name g");
  EXPECT_EQ(final_message("home.html", "ERROR:Other"), "ERROR:Other");
}

}  // namespace
}  // namespace web
