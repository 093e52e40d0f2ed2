// Receive API requests, the two reply layouts and the chunking.
#include "inboxd/recv_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace inboxd {
namespace {

TEST(InboxRecvRequest, LayoutPrefixCommandAndNil) {
  std::string error;
  std::optional<Layout> seen;
  auto q = parse_recv_request("http^|^querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^", &error,
                              &seen);
  ASSERT_TRUE(q) << error;
  EXPECT_EQ(seen, Layout::kXml);
  EXPECT_EQ(q->command, RecvCommand::kQueryCount);
  EXPECT_FALSE(q->selection.number || q->selection.first_date || q->selection.last_date ||
               q->selection.first_time || q->selection.last_time || q->selection.text);

  seen.reset();
  auto r = parse_recv_request(
      "recvmsg^|^2^|^+491^|^07/01/01^|^07/12/31^|^08:00:00^|^Nil^|^nil^|^", &error, &seen);
  ASSERT_TRUE(r) << error;
  EXPECT_FALSE(seen);
  EXPECT_EQ(r->selection.limit, 2);
  EXPECT_EQ(r->selection.number, "+491");
  EXPECT_EQ(r->selection.last_date, "07/12/31");
  EXPECT_FALSE(r->selection.last_time);
  EXPECT_EQ(r->selection.text, "nil");  // only Nil is absent
}

TEST(InboxRecvRequest, RefusesUnknownShortAndBadLimit) {
  const char* bad[] = {"", "http^|^", "tcp^|^list^|^", "querycount^|^Nil^|^Nil^|^",
                       "recvmsg^|^x^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^",
                       "recvmsg^|^-1^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^"};
  for (const char* b : bad) {
    std::string error;
    std::optional<Layout> seen;
    EXPECT_FALSE(parse_recv_request(b, &error, &seen)) << b;
  }
  std::string error;
  std::optional<Layout> seen;
  EXPECT_FALSE(parse_recv_request("tcp^|^what", &error, &seen));
  EXPECT_EQ(seen, Layout::kLines);  // the prefix holds even for a refused request
}

TEST(InboxUrlEncode, ReservedAndWhiteSpaceOnly) {
  EXPECT_EQ(url_encode("a+b"), "a%2Bb");
  EXPECT_EQ(url_encode("a b\r\n\t`~^|"), "a%20b%0D%0A%09%60%7E%5E%7C");
  EXPECT_EQ(url_encode("\"$&,/:;=?@<>#%{}[]\\"),
            "%22%24%26%2C%2F%3A%3B%3D%3F%40%3C%3E%23%25%7B%7D%5B%5D%5C");
  EXPECT_EQ(url_encode("Abc-_.!*()'\xe9"), "Abc-_.!*()'\xe9");
}

RecvRow row(int64_t id, std::string text, int encoding = 0) {
  return RecvRow{id, 2, "+4917", "+4930", "07/10/25", "14:30:12", std::move(text), encoding};
}

TEST(InboxRecvChunks, ExactXmlBytes) {
  auto chunks = build_recv_chunks({row(5, "a+b", 1)}, Layout::kXml);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].status, 3);
  EXPECT_EQ(chunks[0].rowids, std::vector<int64_t>{5});
  EXPECT_EQ(chunks[0].text,
            "<Response_End>1</Response_End>\r\n"
            "<Unread_Available>1</Unread_Available>\r\n"
            "<Msg_Count>01</Msg_Count>\r\n"
            "<MessageNotification>\r\n"
            "<Message_Index>1</Message_Index>\r\n"
            "<ModemNumber>2:+4917</ModemNumber>\r\n"
            "<SenderNumber>+4930</SenderNumber>\r\n"
            "<Date>07/10/25</Date>\r\n"
            "<Time>14:30:12</Time>\r\n"
            "<EncodingFlag>Extended ASCII</EncodingFlag>\r\n"
            "<Message>a%2Bb</Message>\r\n"
            "</MessageNotification>\r\n");
}

TEST(InboxRecvChunks, ExactLineBytesAndEmptyReply) {
  auto chunks = build_recv_chunks({row(1, "a+b", 2), row(2, "x")}, Layout::kLines);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].text,
            "From: Tessaline iRelay/1.41\r\n1\r\n1\r\n02\r\n"
            "Msg_index_1\r\n+4930\r\n07/10/25\r\n14:30:12\r\nUnicode\r\na+b\r\n"
            "Msg_index_2\r\n+4930\r\n07/10/25\r\n14:30:12\r\nASCII\r\nx\r\n");
  auto empty = build_recv_chunks({}, Layout::kXml);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].status, 3);
  EXPECT_EQ(empty[0].text,
            "<Response_End>1</Response_End>\r\n<Unread_Available>0</Unread_Available>\r\n"
            "<Msg_Count>00</Msg_Count>\r\n");
}

TEST(InboxRecvChunks, CutsBeforeTheRowThatReaches4096) {
  // Line layout: a row adds its raw fields plus 62 bytes of labels here;
  // a chunk closes when raw + body + 20 reaches 4096.
  for (Layout layout : {Layout::kLines, Layout::kXml}) {
    std::vector<RecvRow> rows;
    for (int i = 0; i < 60; ++i) rows.push_back(row(i + 1, std::string(200, 'z')));
    auto chunks = build_recv_chunks(rows, layout);
    ASSERT_GT(chunks.size(), 1u);
    size_t overhead = layout == Layout::kXml ? 205 : 20;
    size_t total = 0;
    for (size_t c = 0; c < chunks.size(); ++c) {
      const Chunk& chunk = chunks[c];
      bool last = c + 1 == chunks.size();
      EXPECT_EQ(chunk.status, last ? 3 : 2);
      char nn[8];
      std::snprintf(nn, sizeof nn, "%02zu", chunk.rowids.size());
      EXPECT_NE(chunk.text.find(nn), std::string::npos);
      if (layout == Layout::kXml) {
        EXPECT_TRUE(chunk.text.starts_with(last ? "<Response_End>1" : "<Response_End>0"));
      }
      // The numbering restarts in every chunk.
      EXPECT_NE(chunk.text.find(layout == Layout::kXml ? "<Message_Index>1<" : "Msg_index_1\r\n"),
                std::string::npos);
      if (!last) {
        // The next row would have reached the limit.
        size_t head = chunk.text.find(layout == Layout::kXml ? "<MessageNotification>"
                                                             : "Msg_index_1");
        size_t body = chunk.text.size() - head;
        EXPECT_GE(body + 5 + 8 + 8 + 200 + overhead, 4096u);
      }
      EXPECT_LE(chunk.text.size(), 4596u + 200);
      total += chunk.rowids.size();
    }
    EXPECT_EQ(total, rows.size());
    EXPECT_EQ(chunks.front().rowids.front(), 1);
  }
}

// The bytes a row adds as the first of its chunk (the head has the same
// width with none or one row).
size_t row_bytes(const RecvRow& r, Layout layout) {
  return build_recv_chunks({r}, layout)[0].text.size() - build_recv_chunks({}, layout)[0].text.size();
}

// Both limits at their edge: a second row whose fields plus the body plus
// the layout's overhead come to 4095 joins the chunk, to 4096 starts a new
// one; a body of exactly 4596 bytes stays whole, one byte more is cut (only
// reachable where escaping makes the row longer than its fields: "+" in XML).
TEST(InboxRecvChunks, CutsExactlyAtEitherLimit) {
  const size_t fields = 5 + 8 + 8;  // sender, date, time of row()
  for (Layout layout : {Layout::kLines, Layout::kXml}) {
    size_t overhead = layout == Layout::kXml ? 205 : 20;
    RecvRow first = row(1, std::string(100, 'z'));
    size_t body = row_bytes(first, layout);
    for (size_t sum : {4095u, 4096u}) {
      auto chunks = build_recv_chunks(
          {first, row(2, std::string(sum - overhead - body - fields, 'z'))}, layout);
      EXPECT_EQ(chunks.size(), sum < 4096 ? 1u : 2u) << sum << " xml " << (layout == Layout::kXml);
      EXPECT_EQ(chunks.back().status, 3);
    }
  }
  const std::string pluses(1300, '+');
  size_t second = row_bytes(row(2, pluses), Layout::kXml);
  size_t empty_first = row_bytes(row(1, ""), Layout::kXml);
  for (size_t total : {4596u, 4597u}) {
    RecvRow first = row(1, std::string(total - second - empty_first, 'z'));
    ASSERT_LT(fields + pluses.size() + row_bytes(first, Layout::kXml) + 205, 4096u);
    auto chunks = build_recv_chunks({first, row(2, pluses)}, Layout::kXml);
    ASSERT_EQ(chunks.size(), total <= 4596 ? 1u : 2u) << total;
    EXPECT_EQ(chunks[0].rowids.size(), total <= 4596 ? 2u : 1u);
  }
}

TEST(InboxRecvReply, HeaderAndCount) {
  EXPECT_EQ(build_count_text(3), "Count:3");
  std::string h = build_reply_header(3, 7);
  ASSERT_EQ(h.size(), 8u);
  int32_t v[2];
  std::memcpy(v, h.data(), 8);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 7);
}

}  // namespace
}  // namespace inboxd
