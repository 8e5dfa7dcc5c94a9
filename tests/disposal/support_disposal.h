#pragma once

// The disposal tests' helpers live in tests/support/, beside the other tests' ones.
#include "support/file_contents.h"
#include "support/protocol_rows.h"
