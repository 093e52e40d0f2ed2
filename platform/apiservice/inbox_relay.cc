// Asking inboxd for received messages.
#include "platform/apiservice/inbox_relay.h"

#include "common-quillon/datagram.h"
#include "common-quillon/link/host_bytes.h"

namespace apiservice {

namespace link = smsgw::link;

// Runs one blocking exchange with inboxd over Unix datagram sockets. relay_to_inbox binds the
// reply socket before it sends the text from build_recv_request, so the answer has a place to
// arrive. It then reads pairs of datagrams, header and text, until a header's status is not 2; a
// failed step or a timeout gives nothing and drops the chunks gathered so far.
std::string build_recv_request(const RecvQuery& q, bool xml) {
  auto field = [](const std::optional<std::string>& v) { return (v ? *v : "Nil") + "^|^"; };
  std::string text = xml ? "http^|^" : "tcp^|^";
  if (q.count_only) {
    text += "querycount^|^";
  } else {
    text += "recvmsg^|^";
    text += (q.limit ? std::to_string(*q.limit) : std::string("Nil")) + "^|^";
  }
  text += field(q.from) + field(q.fromdate) + field(q.todate) + field(q.fromtime) +
          field(q.totime) + field(q.text);
  return text;
}

std::optional<std::string> relay_to_inbox(const RecvQuery& query, bool xml) {
  smsgw::UniqueFd fd = smsgw::unix_dgram_bind(kRecvReplySocket);
  if (!fd) return std::nullopt;
  std::string request = build_recv_request(query, xml);
  request.push_back('\0');
  if (!smsgw::unix_send_to(fd.get(), kRecvSocket, request)) return std::nullopt;
  std::string answer;
  for (;;) {
    if (!smsgw::wait_readable(fd.get(), smsgw::seconds(5))) return std::nullopt;
    auto header = smsgw::receive_datagram(fd.get(), 64);
    // Two 32-bit integers make 8 bytes, so a datagram of another size cannot be a header.
    if (!header || header->bytes.size() != 8) return std::nullopt;
    int32_t status = link::read_int<int32_t>(header->bytes, 0);
    if (!smsgw::wait_readable(fd.get(), smsgw::seconds(5))) return std::nullopt;
    auto text = smsgw::receive_datagram(fd.get(), 65536);
    if (!text) return std::nullopt;
    answer += std::string(link::unpad(text->bytes));
    if (status != 2) return answer;
  }
}

}  // namespace apiservice
