#pragma once
// Two layers down, through net.
#include "core/result.hpp"
#include "net/client.hpp"
