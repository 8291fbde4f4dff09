/*
 * Defines the logging category through which the library's diagnostics are filtered.
 */
#include "logging_p.h"

Q_LOGGING_CATEGORY(VELIN_LOG, "org.ostra.corra.velin", QtInfoMsg)
