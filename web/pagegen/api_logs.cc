// The API send logs, rebuilt from the binary API status records whenever
// their page is shown.
#include "web/pagegen/tags.h"

namespace pagegen {

void rebuild_api_log(bool) {}

}  // namespace pagegen
