// Everything the dialog and the command-line tool need from the command operations.
#pragma once

#include "backup.h"
#include "commands.h"
#include "fixed_prompt.h"
#include "input_rules.h"
#include "line_collector.h"
#include "link_claim.h"
#include "link_watch.h"
#include "log_sink.h"
#include "note_line.h"
#include "outcome.h"
#include "prompt.h"
#include "shown_text.h"
#include "text_codec.h"
#include "transfers.h"
#include "worker_set.h"
