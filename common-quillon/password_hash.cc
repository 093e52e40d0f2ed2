// Salted password hashes through libcrypt.
#include "common-quillon/password_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace smsgw {

namespace {

// Makes salted libcrypt hashes and checks typed passwords against stored values. Both ways go
// through crypt_with: hashing hands it a freshly generated setting, checking hands it the whole
// stored hash, from which libcrypt reads the method and salt. The final comparison stops early
// only for unequal lengths; otherwise it gathers the differences of all bytes, so its duration
// does not tell where the texts part.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<std::string> crypt_with(std::string_view password, const char* setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof *data);
  std::string pw(password);
  char* out = crypt_rn(pw.c_str(), setting, data.get(), sizeof *data);
  // A text that begins with '*' is libcrypt's mark of failure and must not pass for a hash.
  if (!out || out[0] == '*') return std::nullopt;
  return std::string(out);
}

}  // namespace

std::optional<std::string> hash_password(std::string_view password) {
  for (const char* prefix : {"$y$", "$6$"}) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // Null random bytes with length 0 make libcrypt draw the salt itself; a method it does not
    // offer fails here and the next prefix is tried.
    if (!crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting)) continue;
    if (auto hashed = crypt_with(password, setting)) return hashed;
  }
  return std::nullopt;
}

bool is_password_hash(std::string_view stored) {
  if (stored.size() < 4 || stored[0] != '$') return false;
  size_t second = stored.find('$', 1);
  // In "$6$ab$h" the second '$' is at 2 and a third follows, so it passes; "$$ab$" has an empty id
  // (second is 1) and does not.
  return second != std::string_view::npos && second > 1 &&
         stored.find('$', second + 1) != std::string_view::npos;
}

bool password_matches(std::string_view typed, std::string_view stored) {
  if (stored.empty()) return false;
  if (!is_password_hash(stored)) return equal_in_constant_time(typed, stored);
  std::string setting(stored);
  auto hashed = crypt_with(typed, setting.c_str());
  return hashed && equal_in_constant_time(*hashed, stored);
}

}  // namespace smsgw
