#include "net/client.hpp"

// Only the declarations: this links, and is still an include that points up.
#include "host/app.hpp"
// #include "host/app.hpp" in a comment is no include.
#include "nlohmann/json.hpp"
