// boa.conf's port and the rendered lighttpd configuration.
#include "platform/webserver/server_config.h"

#include <gtest/gtest.h>

namespace webserver {
namespace {

TEST(BoaPort, FirstPortLine) {
  EXPECT_EQ(parse_boa_port("Port 80\nUser nobody\n"), 80);
  // The Port line need not come first, and a carriage return before the newline does not spoil the
  // number.
  EXPECT_EQ(parse_boa_port("User nobody\nPort 8080\r\n"), 8080);
  // 0 and 70000 fall outside 1 to 65535, so neither yields a port; cut to 16 bits, 70000 would
  // pass as 4464.
  EXPECT_EQ(parse_boa_port("Port 0\n"), std::nullopt);
  EXPECT_EQ(parse_boa_port("Port 70000\n"), std::nullopt);
  EXPECT_EQ(parse_boa_port("Port eighty\n"), std::nullopt);
  EXPECT_EQ(parse_boa_port("#Port 80\n"), std::nullopt);
  EXPECT_EQ(parse_boa_port(""), std::nullopt);
}

TEST(RenderConfig, PlaceholdersFilledAndUnsafeValuesRefused) {
  ConfigValues v{"/tmp/r", 8080, "127.0.0.1", "/tmp/r/bin", {{"SMSGW_ROOT", "/tmp/r"}, {"PATH", "/bin"}}};
  // @ROOT@ stands twice to show that a repeated placeholder is filled each time.
  EXPECT_EQ(render_config("root=@ROOT@ port=@PORT@ bind=@BIND@ bin=@BIN@ env=(@ENV@) @ROOT@", v),
            "root=/tmp/r port=8080 bind=127.0.0.1 bin=/tmp/r/bin "
            "env=(\"SMSGW_ROOT\" => \"/tmp/r\", \"PATH\" => \"/bin\") /tmp/r");
  v.root = "/tmp/a\"b";
  EXPECT_FALSE(render_config("@ROOT@", v));
  // Restored so that only the newline in X can cause the next refusal.
  v.root = "/tmp/r";
  v.environment.push_back({"X", "a\nb"});
  EXPECT_FALSE(render_config("@ENV@", v));
}

}  // namespace
}  // namespace webserver
