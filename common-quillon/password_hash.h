// Stored passwords of the administrator and the web users: a salted one-way
// hash in the usual crypt form ("$y$..." yescrypt, or "$6$..." SHA-512 where
// yescrypt is not offered), never the password itself. A stored value that
// is not in crypt form was written by an earlier version; it is compared as
// plain text and replaced by its hash the next time the password is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smsgw {

// The crypt form of the password with a fresh random salt, or nothing when
// no salt could be made (the caller must then refuse the change).
std::optional<std::string> hash_password(std::string_view password);

// True when the stored value is in crypt form ("$id$salt$hash").
bool is_password_hash(std::string_view stored);

// True when typed is the password of the stored value: hashed with the
// stored salt and compared in constant time; a legacy plain value is
// compared as text. An empty stored value matches nothing.
bool password_matches(std::string_view typed, std::string_view stored);

}  // namespace smsgw
