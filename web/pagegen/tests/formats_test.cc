// The list files, the pager, message texts and escaping.
#include <gtest/gtest.h>

#include "web/pagegen/escape.h"
#include "web/pagegen/pager.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/sms_text.h"
#include "web/pagegen/system_values.h"
#include "web/pagegen/tests/fake_unit.h"

namespace pagegen {
namespace {

// Checks that parsing keeps the whole records before the first bad length and stops there. A total
// of -1 means that no trailer was read.
TEST(RecordFile, ReadsWhatIsWholeAndTrustsNoLength) {
  std::string good = test::entry_listing({{"ann", "111", "d1"}, {"bob", "222", ""}}, 25);
  RecordList l = parse_record_file(good);
  ASSERT_EQ(l.records.size(), 2u);
  EXPECT_EQ(l.records[1][0], "bob");
  EXPECT_EQ(l.records[1][2], "");
  EXPECT_EQ(l.total, 25);

  // The bytes are a std::string rather than a literal pointer because the last case holds a NUL.
  // That case passes its size, 15, since construction from the literal alone would stop at the
  // NUL: two digits of length and a record of 13 bytes.
  struct Case {
    std::string bytes;
    size_t records;
    long total;
  } cases[] = {
      {good.substr(0, good.size() - 5), 2, -1},           // trailer cut
      {good.substr(0, 10), 0, -1},                          // first record cut
      {"99999999^|^a^|^", 0, -1},                           // length beyond the file
      {"3^|^" + good, 2, 25},                               // empty record text
      {"2^|" + good, 0, -1},                                // length below the separator
      {"abc", 0, -1},
      {"18^|^MAX_ELEMENTS=-5" + good, 2, 25},               // a trailer anywhere; last wins
      {std::string("13^|^a\0b^|^c^|^", 15), 1, -1},         // NUL inside a field
  };
  for (const Case& c : cases) {
    RecordList r = parse_record_file(c.bytes);
    EXPECT_EQ(r.records.size(), c.records) << c.bytes;
    EXPECT_EQ(r.total, c.total) << c.bytes;
  }
}

TEST(RecordFile, GroupAndStoreListings) {
  // The empty line is skipped and doesn't end the listing, as the total behind it is still read.
  // The line after the total is not taken for a name.
  GroupNames g = parse_group_listing("one\ntwo\n\nMAX_ELEMENTS=12\nafter\n");
  EXPECT_EQ(g.names, (std::vector<std::string_view>{"one", "two"}));
  EXPECT_EQ(g.total, 12);
  // A name of 80 characters comes back cut to 51. The names are views into the input, so the
  // result must not outlive the string; here the temporary lasts to the end of the expression.
  EXPECT_EQ(parse_group_listing(std::string(80, 'g')).names[0].size(), 51u);

  // Seven values go in and eight come out, because a message text may hold the separator itself.
  // The values behind the text therefore keep their places only when counted from the end.
  std::string rows = test::store_listing({{"1", "555", "26/01/02", "10:00:00", "hi^|^there", "0", "1"}});
  auto parsed = parse_store_listing(rows);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].size(), 8u);  // the separator inside the text splits it
  EXPECT_EQ(parsed[0].back(), "1");
  std::string lying = rows;
  // This is the low byte of the length on a little-endian machine: the row has 50 bytes and now
  // claims 127.
  lying[0] = '\x7f';  // length far beyond the file
  EXPECT_TRUE(parse_store_listing(lying).empty());
  // As a signed number this length is -1, as an unsigned one it is far too large; either way no
  // row may come out.
  EXPECT_TRUE(parse_store_listing(std::string("\xff\xff\xff\xff", 4)).empty());

  long count = 0;
  std::string path;
  EXPECT_TRUE(parse_store_reply("12 /var/tmp/x", count, path));
  EXPECT_EQ(count, 12);
  EXPECT_EQ(path, "/var/tmp/x");
  // A reply has to start with a number that isn't negative. After a refusal the test doesn't look
  // at count and path, which still hold values from the call before.
  EXPECT_FALSE(parse_store_reply("busy", count, path));
  EXPECT_FALSE(parse_store_reply("-1 /var/tmp/x", count, path));
}

// Prints a pager of ten records a page. The callback gets the number of a page's first record, not
// the page number, so the links in the output show which record each page starts at.
std::string pager(long total, long start) {
  std::string out;
  print_pager(out, total, 10, start, [](long s) { return "p?" + std::to_string(s); }, "p", 7);
  return out;
}

// Start is the number of a record, counted from 1: with ten to a page, record 11 opens page 2, and
// 25 records make 3 pages. A list that fits on one page gets no pager at all.
TEST(Pager, PagesBlocksAndLinks) {
  EXPECT_EQ(pager(10, 1), "");
  EXPECT_EQ(pager(0, 1), "");
  std::string p = pager(25, 11);
  EXPECT_NE(p.find("Page 2 of 3"), std::string::npos);
  EXPECT_NE(p.find("<a href=\"p?1\">1</a>"), std::string::npos);
  EXPECT_NE(p.find("<b aria-current=\"page\">2</b>"), std::string::npos);
  EXPECT_NE(p.find("<a href=\"p?21\">3</a>"), std::string::npos);
  // Page 2 lies in the first block of ten pages, so there is nothing before it to jump to.
  EXPECT_EQ(p.find("First"), std::string::npos);

  // Record 101 opens page 11, so the block shown is pages 11 to 20. Page 20 starts at record 191,
  // the next block at 201 and the last page at 991.
  p = pager(1000, 101);
  EXPECT_NE(p.find("Page 11 of 100"), std::string::npos);
  EXPECT_NE(p.find("href=\"p?1\" id=\"pg_first\""), std::string::npos);
  EXPECT_NE(p.find("href=\"p?1\" id=\"pg_prev\""), std::string::npos);  // the block before: pages 1..10
  EXPECT_NE(p.find("<a href=\"p?191\">20</a>"), std::string::npos);
  EXPECT_EQ(p.find(">21<"), std::string::npos);
  EXPECT_NE(p.find("href=\"p?201\" id=\"pg_next\""), std::string::npos);
  EXPECT_NE(p.find("href=\"p?991\" id=\"pg_last\""), std::string::npos);
  EXPECT_NE(p.find("value=\"100\""), std::string::npos);  // max_pg_no
  // the last block has no ">" links
  p = pager(1000, 991);
  EXPECT_EQ(p.find("pg_next"), std::string::npos);
}

// Pages shorter than ten (the broadcast triggers show five): every page's
// link starts where that page starts, and the blocks are ten such pages.
TEST(Pager, PagesOfFiveLinkEveryPage) {
  auto pager5 = [](long total, long start) {
    std::string out;
    print_pager(out, total, 5, start, [](long s) { return "t?" + std::to_string(s); }, "", 7);
    return out;
  };
  // Five records fill exactly one page, so nothing is printed.
  EXPECT_EQ(pager5(5, 1), "");
  // The cases sit on the edges of a block. 50 records make 10 pages and need no next link; 51 make
  // 11, where page 10 starts at record 46, and the next block and the last page both start at 51.
  // With 60 records page 11 opens the second and last block, so first and previous both lead to
  // record 1.
  const struct {
    long total, start;
    std::vector<std::string> present, absent;
  } cases[] = {
      {6, 1, {"Page 1 of 2", "<a href=\"t?6\">2</a>"}, {"t?11"}},
      {12, 6, {"Page 2 of 3", "<a href=\"t?1\">1</a>", "<b aria-current=\"page\">2</b>",
               "<a href=\"t?11\">3</a>"}, {"t?16", "First"}},
      {50, 46, {"Page 10 of 10", "<a href=\"t?41\">9</a>"}, {"pg_next", "First"}},
      {51, 1, {"Page 1 of 11", "<a href=\"t?46\">10</a>", "href=\"t?51\" id=\"pg_next\"",
               "href=\"t?51\" id=\"pg_last\""}, {">11<"}},
      {60, 51, {"Page 11 of 12", "href=\"t?1\" id=\"pg_first\"", "href=\"t?1\" id=\"pg_prev\"",
                "<b aria-current=\"page\">11</b>", "<a href=\"t?56\">12</a>"}, {"pg_next", ">10<"}},
  };
  for (const auto& c : cases) {
    std::string p = pager5(c.total, c.start);
    for (const auto& want : c.present)
      EXPECT_NE(p.find(want), std::string::npos) << c.total << " from " << c.start << ": " << want;
    for (const auto& unwanted : c.absent)
      EXPECT_EQ(p.find(unwanted), std::string::npos) << c.total << " from " << c.start << ": " << unwanted;
  }
}

// print_page_numbers has no blocks and no first or last links, just the number of each page. The
// whole output is compared, including the blank after the last number.
TEST(Pager, ShortListsNumberEveryPage) {
  auto numbers = [](long total, long start) {
    std::string out;
    print_page_numbers(out, total, 10, start, [](long s) { return "u?" + std::to_string(s); });
    return out;
  };
  EXPECT_EQ(numbers(10, 1), "");
  EXPECT_EQ(numbers(0, 1), "");
  EXPECT_EQ(numbers(21, 11),
            "<nav class=\"pager\" aria-label=\"Pages\">Pages: <a href=\"u?1\">1</a> "
            "<b aria-current=\"page\">2</b> <a href=\"u?21\">3</a> </nav>\n");
}

// The code chooses how groups of four hex digits are shown. For 0041, code 4 gives a character
// reference, code 2 the hex number 41 and code 3 the decimal 65. Text that isn't made of whole hex
// groups is shown as stored, and a zero group becomes the replacement character fffd.
TEST(MessageText, EncodingCodes) {
  struct Case {
    const char* text;
    int code;
    const char* want;
  } cases[] = {
      {"00410042", 4, "&#x41;&#x42;"},
      {"00410042", 2, "41;42"},
      {"00410042", 3, "65;66"},
      {"0041004", 4, "0041004"},               // not whole groups: shown as stored
      {"00zz", 6, "00zz"},
      {"<b>&", 0, "&lt;b&gt;&amp;"},
      {"0000", 5, "&#xfffd;"},
      {"", 4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(display_stored_text(c.text, c.code), c.want) << c.text << " " << c.code;
  // The codes mean different things to the two functions: 2 gives a character reference here, but
  // bare hex numbers in display_stored_text. The second text has eight characters, the length of
  // two groups, but no hex digits, so it is escaped as plain text.
  EXPECT_EQ(display_store_text("00e9", 2), "&#xe9;");
  EXPECT_EQ(display_store_text("<script>", 4), "&lt;script&gt;");
}

TEST(Escape, EveryContext) {
  // One string with what could end each context: a closing script tag, both quotes, a newline, an
  // ampersand and a control byte.
  std::string hostile = "</script><img src=x onerror=\"alert('x')\">\n&\x01";
  std::string h = html(hostile);
  EXPECT_EQ(h.find('<'), std::string::npos);
  EXPECT_EQ(h.find('"'), std::string::npos);
  EXPECT_EQ(h.find('\''), std::string::npos);
  EXPECT_EQ(h.find('\x01'), std::string::npos);
  std::string j = js(hostile);
  // The slash is in the list because a closing script tag would end the script even inside a
  // string literal.
  for (char c : std::string("<>'\"\n&/")) EXPECT_EQ(j.find(c), std::string::npos) << c;
  EXPECT_EQ(js("a\\b"), "a\\x5Cb");
  EXPECT_EQ(js("\xe9"), "\\xE9");
  std::string ja = js_attr("';alert(1)//");
  EXPECT_EQ(ja.find('\''), std::string::npos);
  EXPECT_EQ(url_part("a b&c"), "a%20b%26c");
}

// 100000 seconds are one day of 86400 and 13600 more: 3 hours (10800), 46 minutes (2760) and 40
// seconds.
TEST(SystemValues, UptimeVersionBackupName) {
  EXPECT_EQ(uptime_text(100000), "1 Days, 3 Hours, 46 Minutes, 40 Seconds\n");
  // The two fallbacks differ: 0.0 when there is no text at all, 0 when the text has no version in
  // it.
  EXPECT_EQ(version_word(std::nullopt), "0.0");
  EXPECT_EQ(version_word(std::string("build 3\n")), "0");
  EXPECT_EQ(version_word(std::string("Version : 2.1.3 beta\n")), "2.1.3");
  // 15 Dec 2009 05:41:00 UTC
  EXPECT_EQ(backup_file_name(4, 1260855660), "MX4-8-15Dec2009-05-41-00.tar");
  EXPECT_EQ(backup_file_name(1, 1260855660), "MX1-15Dec2009-05-41-00.tar");
  // The layout is that of /proc/net/dev: eight receive values, then the transmit values. So
  // rx_packets is the second number of the line and tx_bytes the ninth, 2000.
  std::string dev =
      "Inter-|   Receive\n face |bytes packets errs drop fifo frame compressed multicast|bytes packets\n"
      "  eth1: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n";
  auto c = interface_counters(dev, "eth1");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->rx_packets, "10");
  EXPECT_EQ(c->tx_bytes, "2000");
  EXPECT_FALSE(interface_counters(dev, "eth0"));
}

}  // namespace
}  // namespace pagegen
