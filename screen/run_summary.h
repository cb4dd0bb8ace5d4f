#pragma once
// The line the host's status bar shows after an import run reached its
// end: how many orders and items went into which file, or that the batch
// was in the day's file already, or that the handheld had no order.
#include "import/import_run.h"

#include <QString>

QString runSummaryText(const ped::ImportOutcome &outcome);
