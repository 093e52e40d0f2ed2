// The smallest CGI program the web benchmark compares formcgi with: it
// reads the posted body and answers a fixed redirect document.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* length = std::getenv("CONTENT_LENGTH");
  long left = length ? std::atol(length) : 0;
  char buffer[4096];
  while (left > 0) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    left -= n;
  }
  std::fputs("Content-type: text/html\n\n<html><head><script> window.location = '/home.html?3101'; "
             "</script></head><body></body></html>", stdout);
  return 0;
}
