// Everything the dialog and the command-line tool need from the command operations.
#pragma once

#include "console/operations/commands.h"
#include "console/operations/fixed_prompt.h"
#include "console/operations/input_rules.h"
#include "console/operations/line_collector.h"
#include "console/operations/link_claim.h"
#include "console/operations/log_sink.h"
#include "console/operations/note_line.h"
#include "console/operations/outcome.h"
#include "console/operations/prompt.h"
#include "console/operations/text_codec.h"
#include "console/operations/transfers.h"
#include "console/operations/worker_set.h"
