/*
 * Pins the exact text that records become on their way to a server, either an XML form inside an
 * HTTP POST or plain lines behind a TCP header. One helper makes records, another puts them into a
 * Batch, and the result is read back as http_body(), form_body(), tcp_data() or failure_context().
 * The request and message builders, the escaping and masking functions and the cut of a record to
 * its widths are called directly. The wire formats are compared with literals, so a changed space
 * or line end fails here.
 */
#include "forwarder/push_format.h"

#include <gtest/gtest.h>

namespace forwarder {
namespace {

// Modem, date and time are fixed, so that the expected strings below can spell them out.
PushRecord record(std::string text, std::string sender = "+4917012345") {
  return {"2:NA", std::move(sender), "26/12/21", "10:00:01", std::move(text)};
}

// Records come out in the order they are added; the default options give the HTTP form in its
// layout for several records.
Batch batch_of(std::vector<PushRecord> records, BatchOptions options = {}) {
  Batch b(std::move(options));
  for (const auto& r : records) b.add(r);
  return b;
}

TEST(ForwarderHttpBody, BeginsWithTheEncodedDeclarationAndEscapesTheText) {
  Batch b = batch_of({record("a<b")});
  EXPECT_TRUE(b.http_body().starts_with(
      "XMLDATA=%3C%3Fxml%20version%3D%221.0%22%20encoding%3D%22ISO-8859-1%22%3F%3E%0D%0A"
      "%3CResponse%3E%0D%0A"))
      << b.http_body();
  // The text passes two stages: "<" becomes "&lt;" for the XML and then "%26lt%3B" for the form.
  // form_body() shows the state after the first stage only.
  EXPECT_NE(b.http_body().find("%3CMessage%3Ea%26lt%3Bb%3C%2FMessage%3E"), std::string::npos);
  EXPECT_NE(b.form_body().find("<Message>a&lt;b</Message>"), std::string::npos);

  // The TCP form has no XML around the text, so "<" stays as it is.
  Batch tcp = batch_of({record("a<b")}, {.http = false});
  EXPECT_NE(tcp.tcp_data().find("\r\na<b\r\n"), std::string::npos);
}

TEST(ForwarderHttpBody, ItemsComeInTheOrderOfTheirMode) {
  std::string batch = batch_of({record("one"), record("two")}).form_body();
  EXPECT_EQ(batch,
            "XMLDATA=<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Response>\r\n"
            "<MessageNotification>\r\n<ModemNumber>2:NA</ModemNumber>\r\n"
            "<SenderNumber>+4917012345</SenderNumber>\r\n<Date>26/12/21</Date>\r\n"
            "<Time>10:00:01</Time>\r\n<Message>one</Message>\r\n</MessageNotification>\r\n"
            "<MessageNotification>\r\n<ModemNumber>2:NA</ModemNumber>\r\n"
            "<SenderNumber>+4917012345</SenderNumber>\r\n<Date>26/12/21</Date>\r\n"
            "<Time>10:00:01</Time>\r\n<Message>two</Message>\r\n</MessageNotification>\r\n"
            "</Response>\r\n");
  // A single record carries its message before date and time, whereas the batch layout above puts
  // it last.
  std::string single = batch_of({record("one")}, {.single = true}).form_body();
  EXPECT_NE(single.find("<SenderNumber>+4917012345</SenderNumber>\r\n<Message>one</Message>\r\n"
                        "<Date>26/12/21</Date>\r\n<Time>10:00:01</Time>\r\n"),
            std::string::npos)
      << single;
}

TEST(ForwarderHttpRequest, IsByteExactWithTheLengthCountingTheFinalLineEnd) {
  // 300 bytes of body and the closing CR LF make the Content-Length of 302; the length and the
  // appended line end have to change together.
  std::string body(300, 'x');
  std::string request = build_http_request({"push.example", 8080, "in.cgi"}, body);
  EXPECT_EQ(request,
            "POST /in.cgi HTTP/1.1\r\n"
            "HOST: push.example:8080\r\n"
            "User-Agent: Tessaline iRelay/1.41\r\n"
            "Accept: text/xml, application/xml, application/xhtml+xml,text/html;q=0.9,"
            "text/plain;q=0.8,image/png, */*\r\n"
            "Accept-Language: en-us; en;q=0.50\r\n"
            "Accept-Encoding: gzip, deflate\r\n"
            "Accept-Charset: ISO-8859-1, utf-8;q=0.7, *;q=0.7\r\n"
            "Keep-Alive: 300\r\n"
            "Connection: keep-alive\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 302\r\n"
            "\r\n" +
                body + "\r\n");
  // An empty page still yields the path "/".
  EXPECT_TRUE(build_http_request({"h", 80, ""}, "b").starts_with("POST / HTTP/1.1\r\nHOST: h:80\r\n"));
}

TEST(ForwarderTcpMessage, CountsTwoMoreThanTheDataThatFollows) {
  std::string data(300, 'd');
  EXPECT_EQ(build_tcp_message(false, data),
            "From: Tessaline iRelay/1.41\r\nAuthentication: OFF\r\nData-Length: 302\r\n\r\n" + data);
  // The two are counted even when there is no data: 0 + 2 = 2.
  EXPECT_TRUE(build_tcp_message(true, "").starts_with(
      "From: Tessaline iRelay/1.41\r\nAuthentication: ON\r\nData-Length: 2\r\n"));

  // Without credentials the batch layout opens with an empty line, which the single layout leaves
  // out.
  EXPECT_EQ(batch_of({record("Hi")}, {.http = false}).tcp_data(),
            "\r\n2:NA\r\n+4917012345\r\n26/12/21\r\n10:00:01\r\nHi\r\n");
  EXPECT_EQ(batch_of({record("Hi")}, {.http = false, .single = true}).tcp_data(),
            "2:NA\r\n+4917012345\r\n26/12/21\r\n10:00:01\r\nHi\r\n");
}

TEST(ForwarderCredentials, StandUnencodedOnTheWireAndMaskedInLogs) {
  BatchOptions auth{.http = true, .authentication = true, .username = "bob", .password = "s3:cr"};
  Batch http = batch_of({record("Hi")}, auth);
  // The credentials stand ahead of XMLDATA and skip url_encode(), which would have turned the
  // colon of the password into %3A.
  EXPECT_TRUE(http.http_body().starts_with("username=bob&password=s3:cr&XMLDATA=%3C"));
  EXPECT_TRUE(mask_password(http.form_body(), "s3:cr").starts_with("username=bob&password=*****&"));

  auth.http = false;
  Batch tcp = batch_of({record("Hi")}, auth);
  EXPECT_TRUE(tcp.tcp_data().starts_with("bob\r\ns3:cr\r\n2:NA\r\n"));
  EXPECT_EQ(mask_password("s3:cr and s3:cr", "s3:cr"), "***** and *****");
  // An empty password must leave the text alone rather than match between its characters.
  EXPECT_EQ(mask_password("text", ""), "text");
}

TEST(ForwarderRecord, IsCutToItsWidthsAndItsFirstLine) {
  smsgw::link::ForwardRecord in{std::string(150, 'm'), std::string(80, 's'), std::string(30, 'd'),
                                std::string(30, 't'), "first line\r\nsecond line"};
  PushRecord r = fill_header_message_details(in);
  EXPECT_EQ(r.modem.size(), kModemWidth);
  EXPECT_EQ(r.sender.size(), kSenderWidth);
  EXPECT_EQ(r.date.size(), kDateWidth);
  EXPECT_EQ(r.time.size(), kTimeWidth);
  EXPECT_EQ(r.text, "first line");
  // With no CR LF to end the first line, the width alone decides the length.
  in.text = std::string(500, 'x') + "\nnot a CR LF";
  EXPECT_EQ(fill_header_message_details(in).text.size(), kTextWidth);

  // Each "&" grows to five characters, so 303 of them would need 1515. The result stops at 161 * 5
  // = 805, as one more entity would make 810.
  std::string escaped = xml_escape(std::string(303, '&'));
  EXPECT_EQ(escaped.size(), 805u);  // 161 whole "&amp;", none cut in half
  EXPECT_TRUE(escaped.ends_with("&amp;"));
  EXPECT_EQ(xml_escape("50% \"q\" <b> & c"), "50&#37; \"q\" &lt;b&gt; &amp; c");
}

TEST(ForwarderUrlEncoding, EncodesReservedCharactersAndWhiteSpaceOnly) {
  EXPECT_EQ(url_encode("\"$&+,/:;=?@ <>#%{}|[]\\^~`"),
            "%22%24%26%2B%2C%2F%3A%3B%3D%3F%40%20%3C%3E%23%25%7B%7D%7C%5B%5D%5C%5E%7E%60");
  EXPECT_EQ(url_encode("\t\r\n\v\f"), "%09%0D%0A%0B%0C");
  // Bytes above 0x7F pass unchanged, which keeps ISO-8859-1 text in the single-byte form that the
  // XML declaration announces.
  EXPECT_EQ(url_encode("Az09-_.!*'()\xe9\xff"), "Az09-_.!*'()\xe9\xff");
}

TEST(ForwarderFailureContext, HoldsTheBatchRecordsUpTo511Characters) {
  Batch b = batch_of({record("one", "+1")});
  EXPECT_EQ(b.failure_context(), "FROM:+1\r\nDATE:26/12/21\r\nTIME:10:00:01\r\nSMS:one\r\n");
  // The first record takes 48 characters and each of these 354, so the whole would be 756 and is
  // cut to the width.
  b.add(record(std::string(300, 'x')));
  b.add(record(std::string(300, 'y')));
  EXPECT_EQ(b.failure_context().size(), kFailureContextWidth);
}

}  // namespace
}  // namespace forwarder
