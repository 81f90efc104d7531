#pragma once
#include "core/result.hpp"
