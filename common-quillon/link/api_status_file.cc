// API status records and slave message-id records: their bytes.
#include "common-quillon/link/api_status_file.h"

#include <charconv>

#include "common-quillon/link/host_bytes.h"

namespace smsgw::link {

// Converts API status records, slave message-id records and their headers between structs and
// fixed-size byte strings, and does no file access itself. Builders append fields in file order,
// and parsers check the exact size before they read at fixed offsets, so the two sides must change
// together. Values that share a 16-bit or 8-bit unit with zero bits are shifted up when built and
// down when parsed. The address helpers and the status texts stand apart from the record layout.
RecordTime record_time(const std::tm& t) {
  return RecordTime{t.tm_sec,  t.tm_min,  t.tm_hour, t.tm_mday, t.tm_mon,
                    t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst,
                    static_cast<int32_t>(t.tm_gmtoff)};
}

Parsed<std::string> build_api_status_record(const ApiStatusRecord& r) {
  // The three range checks come before any byte is written: a larger value would lose its top bits
  // in the shifts below and be read back as a different one.
  if (r.status < 0 || r.status > kMaxApiStatus)
    return Parsed<std::string>::fail("API status outside 0..1023: " + std::to_string(r.status));
  if (r.slave_number < 0 || r.slave_number > kMaxSlaveNumber)
    return Parsed<std::string>::fail("slave number outside 0..7: " +
                                     std::to_string(r.slave_number));
  if (r.slave_ids_count < 0 || r.slave_ids_count > kMaxSlaveIdRecordCount)
    return Parsed<std::string>::fail("slave id count outside 0..2047: " +
                                     std::to_string(r.slave_ids_count));
  std::string out;
  out.reserve(kApiStatusRecordSize);
  append_int<uint32_t>(out, r.id);
  // Status 606 is stored as 606 x 64 = 38784; the largest, 1023, gives 65472 and still fits 16
  // bits.
  append_int<uint16_t>(out, static_cast<uint16_t>(r.status << 6));
  append_int<uint16_t>(out, 0);
  const RecordTime& t = r.time;
  // This order is the file's order and must match the fields array in parse_api_status_record.
  for (int32_t v : {t.sec, t.min, t.hour, t.mday, t.mon, t.year, t.wday, t.yday, t.isdst})
    append_int<int32_t>(out, v);
  append_int<int32_t>(out, t.gmt_offset);
  append_int<uint32_t>(out, 0);  // reserved
  out.append(reinterpret_cast<const char*>(r.slave_address.data()), r.slave_address.size());
  // Slave number 3 becomes 96, and 7 becomes 224. Three zero bytes follow so that the next integer
  // starts at offset 60.
  out.push_back(static_cast<char>(r.slave_number << 5));
  out.append(3, '\0');
  append_int<uint32_t>(out, r.slave_message_id);
  append_int<uint32_t>(out, r.slave_ids_index);
  // A count of 5 is stored as 160, and 2047 as 65504.
  append_int<uint16_t>(out, static_cast<uint16_t>(r.slave_ids_count << 5));
  append_int<uint16_t>(out, 0);
  return Parsed<std::string>::ok(std::move(out));
}

Parsed<ApiStatusRecord> parse_api_status_record(std::string_view bytes) {
  // Every read below uses a fixed offset without a check of its own, so this test is what keeps
  // them inside the buffer.
  if (bytes.size() != kApiStatusRecordSize)
    return Parsed<ApiStatusRecord>::fail("API status record of " + std::to_string(bytes.size()) +
                                         " bytes, not 72");
  ApiStatusRecord r;
  r.id = read_int<uint32_t>(bytes, 0);
  r.status = read_int<uint16_t>(bytes, 4) >> 6;
  int32_t* fields[] = {&r.time.sec,  &r.time.min,  &r.time.hour, &r.time.mday, &r.time.mon,
                       &r.time.year, &r.time.wday, &r.time.yday, &r.time.isdst};
  // The nine integers lie at offsets 8, 12 and so on up to 40, which ends right before the zone
  // offset at 44.
  for (size_t i = 0; i < 9; ++i) *fields[i] = read_int<int32_t>(bytes, 8 + 4 * i);
  r.time.gmt_offset = read_int<int32_t>(bytes, 44);
  for (size_t i = 0; i < 4; ++i) r.slave_address[i] = static_cast<uint8_t>(bytes[52 + i]);
  // The cast must come before the shift: where char is signed, slave number 4 is stored as 128,
  // reads as -128 and would shift to -4.
  r.slave_number = static_cast<uint8_t>(bytes[56]) >> 5;
  r.slave_message_id = read_int<uint32_t>(bytes, 60);
  r.slave_ids_index = read_int<uint32_t>(bytes, 64);
  r.slave_ids_count = read_int<uint16_t>(bytes, 68) >> 5;
  return Parsed<ApiStatusRecord>::ok(r);
}

Parsed<uint64_t> api_status_record_offset(uint32_t id, uint32_t first_id) {
  // Refused first, because the unsigned subtraction below would wrap to a huge record number.
  if (id < first_id)
    return Parsed<uint64_t>::fail("API id " + std::to_string(id) + " below the first record's " +
                                  std::to_string(first_id));
  // With first id 100, id 105 gives 4 + 5 x 72 = 364. The difference is widened before the
  // multiplication, since from 59652324 records on the product no longer fits 32 bits. The end of
  // the file is not checked here, so the offset may lie past it.
  return Parsed<uint64_t>::ok(kApiStatusHeaderSize +
                              static_cast<uint64_t>(id - first_id) * kApiStatusRecordSize);
}

std::string build_slave_message_id_header(const SlaveMessageIdHeader& header) {
  std::string out;
  append_int<uint32_t>(out, header.first_index);
  append_int<uint32_t>(out, header.appended);
  return out;
}

Parsed<SlaveMessageIdHeader> parse_slave_message_id_header(std::string_view bytes) {
  if (bytes.size() != kSlaveMessageIdHeaderSize)
    return Parsed<SlaveMessageIdHeader>::fail("slave message-id header of " +
                                              std::to_string(bytes.size()) + " bytes, not 8");
  return Parsed<SlaveMessageIdHeader>::ok(
      SlaveMessageIdHeader{read_int<uint32_t>(bytes, 0), read_int<uint32_t>(bytes, 4)});
}

std::string build_slave_message_id_record(const SlaveMessageIdRecord& record) {
  std::string out;
  out.reserve(kSlaveMessageIdRecordSize);
  append_int<uint32_t>(out, record.api_id);
  // The address is copied byte by byte in dotted order, so it does not depend on the host's byte
  // order as the integers around it do.
  out.append(reinterpret_cast<const char*>(record.slave_address.data()), 4);
  append_int<uint32_t>(out, record.slave_message_id);
  return out;
}

Parsed<SlaveMessageIdRecord> parse_slave_message_id_record(std::string_view bytes) {
  if (bytes.size() != kSlaveMessageIdRecordSize)
    return Parsed<SlaveMessageIdRecord>::fail("slave message-id record of " +
                                              std::to_string(bytes.size()) + " bytes, not 12");
  SlaveMessageIdRecord r;
  r.api_id = read_int<uint32_t>(bytes, 0);
  for (size_t i = 0; i < 4; ++i) r.slave_address[i] = static_cast<uint8_t>(bytes[4 + i]);
  r.slave_message_id = read_int<uint32_t>(bytes, 8);
  return Parsed<SlaveMessageIdRecord>::ok(r);
}

// Reads four parts from the front of rest, each but the first after a dot, and succeeds only when
// the fourth part uses up the text.
Parsed<Ipv4Bytes> parse_ipv4(std::string_view dotted) {
  Ipv4Bytes out{};
  std::string_view rest = dotted;
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      // A missing dot leaves the loop for the common failure at the end, as with "1.2.3".
      if (!rest.starts_with(".")) break;
      rest.remove_prefix(1);
    }
    unsigned part = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), part);
    size_t digits = static_cast<size_t>(end - rest.data());
    // from_chars skips no spaces and takes no sign for an unsigned part, so " 1" and "-1" end with
    // an error. The digit limit refuses "0001" although its value would fit, while "001" is read
    // as 1.
    if (ec != std::errc() || digits == 0 || digits > 3 || part > 255)
      return Parsed<Ipv4Bytes>::fail("not an IPv4 address: \"" + std::string(dotted) + "\"");
    out[i] = static_cast<uint8_t>(part);
    rest.remove_prefix(digits);
    if (i == 3 && rest.empty()) return Parsed<Ipv4Bytes>::ok(out);
  }
  return Parsed<Ipv4Bytes>::fail("not an IPv4 address: \"" + std::string(dotted) + "\"");
}

const char* api_status_text(int code) {
  switch (code) {
    case 0: return "Done";
    case 1: return "Done with error";
    case 2: return "In Progress";
    case 3: return "Request Received";
    case 4: return "Error";
    case 5: return "Message ID Not Found";
    case 6: return "Distributed to Slave";
    case 7: return "Distribution resulted in error";
    case 8: return "Distributed to Slaves";
    case 9: return "Request Canceled";
    case 601: return "Authentication Failed";
    case 602: return "Parse Error";
    case 603: return "Invalid Category";
    case 604: return "SMS message size is greater than 160 chars";
    case 605: return "Recipient Overflow";
    case 606: return "Invalid Recipient";
    case 607: return "No Recipient";
    case 608: return "System Busy";
    case 609: return "Receive Timeout";
    case 610: return "Invalid Action Trigger";
    case 611: return "Broadcast Error";
    case 612: return "System Error";
    case 613: return "Invalid modem index";
    case 614: return "Invalid device model number";
    case 615: return "Invalid encoding type";
    // Callers get an empty string rather than null, and the texts are literals, so the pointer
    // stays valid for the whole run.
    default: return "";
  }
}

std::string format_ipv4(const Ipv4Bytes& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

}  // namespace smsgw::link
